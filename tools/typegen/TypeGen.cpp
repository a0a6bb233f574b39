// Writes the page's record types (ui/src/lib/types.ts) from the native record tables and the
// page's command layer (ui/src/lib/commands.ts) from the native command table, so the names,
// keys and types the page uses are the ones the native side declares.
//
// usage: bkf_typegen TYPES COMMANDS            writes the two files
//        bkf_typegen --check TYPES COMMANDS    fails when a file differs from what would be written

#include "app/commands/CommandError.h"
#include "app/commands/CommandTable.h"
#include "app/commands/PageEvents.h"
#include "core/catalogue/Catalogue.h"
#include "core/i18n/Language.h"
#include "core/identity/InstallIdentity.h"
#include "core/records/AuxRecords.h"
#include "core/records/ServerRecords.h"
#include "core/records/ViewRecords.h"
#include "core/records/WatchRecords.h"
#include "core/state/LocalState.h"
#include "integration/addons/ModReadiness.h"
#include "integration/ping/Latency.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace bkf;
using namespace bkf::json;

// snake_case to camelCase: the page's name of a command.
std::string camel_case(std::string_view snake)
{
    std::string out;
    bool upper = false;
    for (char c : snake) {
        if (c == '_') {
            upper = true;
            continue;
        }
        out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        upper = false;
    }
    return out;
}

template <class T>
struct IsVector : std::false_type { };
template <class T>
struct IsVector<std::vector<T>> : std::true_type { };

template <class T>
struct IsKeyed : std::false_type { };
template <class T>
struct IsKeyed<KeyedValues<T>> : std::true_type {
    using Of = T;
};

template <class T>
struct IsEncoded : std::false_type { };
template <class T>
struct IsEncoded<Encoded<T>> : std::true_type {
    using Of = T;
};

template <class T>
std::string ts_type();

template <NamedEnum E>
std::string enum_name_of();

template <class T>
std::string ts_type()
{
    if constexpr (std::is_same_v<T, bool>) {
        return "boolean";
    } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
        return "null";
    } else if constexpr (IsKeyed<T>::value) {
        return "Record<string, " + ts_type<typename IsKeyed<T>::Of>() + ">";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "string";
    } else if constexpr (std::is_arithmetic_v<T>) {
        return "number";
    } else if constexpr (IsOptional<T>::value) {
        return ts_type<typename T::value_type>() + " | null";
    } else if constexpr (IsVector<T>::value) {
        std::string const element = ts_type<typename T::value_type>();
        return element.find(' ') == std::string::npos ? element + "[]" : "Array<" + element + ">";
    } else if constexpr (IsEncoded<T>::value) {
        return ts_type<typename IsEncoded<T>::Of>();
    } else if constexpr (NamedEnum<T>) {
        return enum_name_of<T>();
    } else if constexpr (Record<T>) {
        return std::string(RecordTraits<T>::name);
    } else {
        static_assert(sizeof(T) == 0, "no TypeScript type for this member");
    }
}

// Named enums are written as string unions under the names below.
template <class E>
struct EnumName;
template <>
struct EnumName<ServerSort> {
    static constexpr char const* value = "ServerSort";
};
template <>
struct EnumName<ServerPlatform> {
    static constexpr char const* value = "ServerPlatform";
};
template <>
struct EnumName<HistoryRange> {
    static constexpr char const* value = "HistoryRange";
};
template <>
struct EnumName<ColumnKey> {
    static constexpr char const* value = "ColumnKey";
};
template <>
struct EnumName<SortDirection> {
    static constexpr char const* value = "SortDirection";
};
template <>
struct EnumName<PageView> {
    static constexpr char const* value = "PageView";
};

template <NamedEnum E>
std::string enum_name_of()
{
    return EnumName<E>::value;
}

template <NamedEnum E>
void write_enum(std::ostream& out)
{
    out << "export type " << EnumName<E>::value << " =";
    bool first = true;
    for (auto const& [name, value] : EnumTraits<E>::names) {
        out << (first ? " " : " | ") << '"' << name << '"';
        first = false;
    }
    out << ";\n\n";
}

// A record that extends another (`RecordTraits<R>::Base`, its fields first) extends that
// interface, and lists only its own fields.
template <Record R>
void write_record(std::ostream& out)
{
    std::size_t inherited = 0;
    out << "export interface " << RecordTraits<R>::name;
    if constexpr (requires { typename RecordTraits<R>::Base; }) {
        using Base = typename RecordTraits<R>::Base;
        out << " extends " << RecordTraits<Base>::name;
        inherited = std::tuple_size_v<std::remove_cvref_t<decltype(RecordTraits<Base>::fields)>>;
        std::vector<std::string_view> base_keys;
        std::apply([&](auto const&... fields) { (base_keys.push_back(fields.key), ...); }, RecordTraits<Base>::fields);
        std::vector<std::string_view> own_keys;
        std::apply([&](auto const&... fields) { (own_keys.push_back(fields.key), ...); }, RecordTraits<R>::fields);
        if (own_keys.size() < inherited || !std::equal(base_keys.begin(), base_keys.end(), own_keys.begin())) {
            std::fprintf(stderr, "typegen: %s does not start with the fields of %s\n", std::string(RecordTraits<R>::name).c_str(),
                         std::string(RecordTraits<Base>::name).c_str());
            std::exit(2);
        }
    }
    out << " {\n";
    std::size_t index = 0;
    std::apply(
        [&](auto const&... fields) {
            auto one = [&](auto const& field) {
                if (index++ < inherited)
                    return;
                using Member = std::remove_cvref_t<decltype(std::declval<R const&>().*(field.member))>;
                if constexpr (IsOptional<Member>::value) {
                    if (field.when_absent == WhenAbsent::Omit) {
                        out << "  " << field.key << "?: " << ts_type<typename Member::value_type>() << ";\n";
                        return;
                    }
                }
                out << "  " << field.key << ": " << ts_type<Member>() << ";\n";
            };
            (one(fields), ...);
        },
        RecordTraits<R>::fields);
    out << "}\n\n";
}

std::string generate()
{
    std::ostringstream out;
    out << "/**\n * Records exchanged with the native side, written by tools/typegen from the native record\n"
           " * tables: do not edit. Keys and types match the native JSON exactly.\n */\n\n";
    write_enum<ServerSort>(out);
    write_enum<ServerPlatform>(out);
    write_enum<HistoryRange>(out);
    write_record<DatasetMeta>(out);
    write_record<ServerAnalytics>(out);
    write_record<ServerSummary>(out);
    write_record<ServerActivity>(out);
    write_record<ServerModSummary>(out);
    write_record<ServerMod>(out);
    write_record<ServerDetail>(out);
    write_record<ServerQuery>(out);
    write_record<ServerListPage>(out);
    write_record<PingSite>(out);
    write_record<ServerHistoryPoint>(out);
    write_record<ServerHistory>(out);
    write_record<FleetNow>(out);
    write_record<ApiStatus>(out);
    write_record<PingSummary>(out);
    write_record<PingResult>(out);
    write_record<ModState>(out);
    write_record<ModReadiness>(out);
    write_record<Settings>(out);
    write_record<RecentServer>(out);
    write_record<LaunchRecord>(out);
    write_record<LocalStateView>(out);
    write_record<InstallIdentity>(out);
    write_record<CommandError>(out);
    write_enum<ColumnKey>(out);
    write_enum<SortDirection>(out);
    write_enum<PageView>(out);
    write_record<ColumnSort>(out);
    write_record<RememberedView>(out);
    write_record<LastPage>(out);
    write_record<OpenedLink>(out);
    write_record<StartState>(out);
    write_record<LanguageChoice>(out);
    write_record<ServerWatch>(out);
    write_record<WatchList>(out);
    write_record<WatchEvent>(out);
    write_record<AlertJoin>(out);
    out << "/** Bounds the native side applies to stored settings. */\n"
        << "export const SETTINGS_BOUNDS = { minPerPage: " << kMinPerPage << ", maxPerPage: " << kMaxPerPage
        << ", minRefreshIntervalSecs: " << kMinRefreshIntervalSecs << " } as const;\n\n";
    std::string text = out.str();
    text.pop_back();  // one line feed at the end
    return text;
}

// The page's command layer: one typed function per declared command.
std::string generate_commands()
{
    std::ostringstream signatures;
    std::ostringstream functions;
    std::set<std::string> imported;
    auto remember_names = [&](std::string const& type) {
        // The record and enum names a type refers to; built-in names start in lower case.
        std::string word;
        for (char c : type + " ") {
            if (std::isalnum(static_cast<unsigned char>(c))) {
                word += c;
                continue;
            }
            if (!word.empty() && std::isupper(static_cast<unsigned char>(word[0])) && word != "Array" && word != "Record")
                imported.insert(word);
            word.clear();
        }
    };
    std::apply(
        [&](auto const&... declarations) {
            auto one = [&](auto const& declaration) {
                using Declaration = std::remove_cvref_t<decltype(declaration)>;
                using Arguments = typename Declaration::Arguments;
                std::string const name = camel_case(declaration.name);
                std::string const result = ts_type<typename Declaration::ResultType>();
                remember_names(result);
                std::string parameters;
                std::string object;
                [&]<std::size_t... K>(std::index_sequence<K...>) {
                    [[maybe_unused]] auto parameter = [&](std::string_view key, std::string const& type) {
                        remember_names(type);
                        parameters += (parameters.empty() ? "" : ", ") + std::string(key) + ": " + type;
                        object += (object.empty() ? "" : ", ") + std::string(key);
                    };
                    (parameter(declaration.keys[K], ts_type<std::tuple_element_t<K, Arguments>>()), ...);
                }(std::make_index_sequence<std::tuple_size_v<Arguments>>{});
                signatures << "  " << name << "(" << parameters << "): Promise<" << result << ">;\n";
                functions << "    " << name << ": (" << object << ") => invoke(\"" << declaration.name << "\", {"
                          << (object.empty() ? "" : " " + object + " ") << "}) as Promise<" << result << ">,\n";
            };
            (one(declarations), ...);
        },
        kCommandTable);

    std::ostringstream out;
    out << "/** Sends one invocation: the window's channel, or a fake in tests. */\n"
           "export type Invoke = (name: string, args: Record<string, unknown>) => Promise<unknown>;\n\n";
    out << "export interface Commands {\n" << signatures.str() << "}\n\n";
    out << "export function createCommands(invoke: Invoke): Commands {\n  return {\n" << functions.str() << "  };\n}\n";

    // The native side's events and the window's requests, from their native table.
    std::ostringstream details;
    std::apply(
        [&](auto const&... events) {
            auto one = [&](auto const& event) {
                using Detail = typename std::remove_cvref_t<decltype(event)>::DetailType;
                std::string detail = "Record<string, never>";
                if constexpr (!std::is_same_v<Detail, NoDetail>) {
                    detail = ts_type<Detail>();
                    remember_names(detail);
                }
                out << "\n/** " << event.about << " */\nexport const " << event.constant << " = \"" << event.name << "\";\n";
                details << "  \"" << event.name << "\": " << detail << ";\n";
            };
            (one(events), ...);
        },
        page_events::kAll);
    out << "\n/** The detail each native event carries. */\nexport interface NativeEventDetails {\n" << details.str() << "}\n";
    out << "\n/** Window-shell requests the page may make. */\nexport type WindowAction =";
    bool first_action = true;
    for (auto const action : kWindowActions) {
        out << (first_action ? " " : " | ") << '"' << action << '"';
        first_action = false;
    }
    out << ";\n";
    out << "\n/** The state's caps, as the native side keeps them: the page's own copies of its lists never hold more. */\n"
        << "export const MAX_RECENTS = " << kMaxRecents << ";\nexport const MAX_LAUNCHES = " << kMaxHistory
        << ";\nexport const MAX_FAVORITES = " << kMaxFavorites << ";\n";
    out << "\n/** The languages the launcher ships, by their BCP 47 tags. */\nexport const SHIPPED_LANGUAGES = [";
    for (std::size_t i = 0; i < kShippedLanguages.size(); ++i)
        out << (i ? ", " : "") << '"' << kShippedLanguages[i] << '"';
    out << "] as const;\nexport type ShippedLanguage = (typeof SHIPPED_LANGUAGES)[number];\n";

    // The imports come first, once every name is known.
    std::ostringstream head;
    head << "/**\n * The launcher's commands, written by tools/typegen from the native command table: do not edit.\n"
            " * One function per command, sending exactly the declared keys; each resolves with the command's\n"
            " * result and rejects with its envelope (or the dispatcher's rejection text). Then the native\n"
            " * side's events, with the detail each carries, and the window's requests.\n */\n\n";
    head << "import type {";
    for (auto const& type : imported)
        head << "\n  " << type << ",";
    head << "\n} from \"./types\";\n\n";
    return head.str() + out.str();
}

bool matches(char const* path, std::string const& text)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream current;
    current << in.rdbuf();
    if (current.str() == text)
        return true;
    std::fprintf(stderr, "%s is not what the native tables say; run the update-ui-types target\n", path);
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string const types = generate();
    std::string const commands = generate_commands();
    if (argc == 4 && std::strcmp(argv[1], "--check") == 0) {
        bool const types_match = matches(argv[2], types);
        bool const commands_match = matches(argv[3], commands);
        return types_match && commands_match ? 0 : 1;
    }
    if (argc != 3) {
        std::fputs("usage: bkf_typegen TYPES COMMANDS | --check TYPES COMMANDS\n", stderr);
        return 64;
    }
    std::ofstream(argv[1], std::ios::binary) << types;
    std::ofstream(argv[2], std::ios::binary) << commands;
    return 0;
}
