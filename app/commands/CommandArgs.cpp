#include "app/commands/CommandArgs.h"

namespace bkf {

bool CommandArgs::lookup(std::string_view key, json::Element& out) const
{
    simdjson::dom::object object;
    if (m_object.get(object) != simdjson::SUCCESS)
        return false;
    // The last occurrence of a repeated key wins, as when the object is read into a map.
    bool found = false;
    for (auto [k, v] : object) {
        if (k == key) {
            out = v;
            found = true;
        }
    }
    return found;
}

}  // namespace bkf
