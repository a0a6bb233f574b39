/*
 * Blocks the caller on a promise that the callback fulfils; on the transport's own loop thread it
 * could wait forever.
 */
#include "core/api/HttpTransport.h"

#include <future>

namespace bkf {

HttpOutcome get_and_wait(HttpTransport& transport, HttpRequest request)
{
    auto promise = std::make_shared<std::promise<HttpOutcome>>();
    auto future = promise->get_future();
    transport.get(std::move(request), [promise](HttpOutcome outcome) { promise->set_value(std::move(outcome)); });
    return future.get();
}

}  // namespace bkf
