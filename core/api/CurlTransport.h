#pragma once

#include "core/api/HttpTransport.h"

#include <expected>
#include <memory>
#include <mutex>

typedef void CURL;
struct curl_slist;

namespace bkf {

// HTTP over libcurl: TLS verification on, redirects followed (at most 10, http and https
// only), gzip and deflate decoded, proxies taken from the environment. Finished handles are
// kept for reuse so that their connections stay open.
class CurlTransport final : public HttpTransport {
public:
    static std::expected<std::unique_ptr<CurlTransport>, std::string> create(HttpSettings settings);
    ~CurlTransport() override;

    HttpOutcome get(std::string const& url) override;

private:
    explicit CurlTransport(HttpSettings settings);

    struct CurlDeleter {
        void operator()(CURL* handle) const;
    };
    struct SlistDeleter {
        void operator()(curl_slist* list) const;
    };
    using Handle = std::unique_ptr<CURL, CurlDeleter>;

    Handle take_handle();
    void give_back(Handle handle);

    HttpSettings m_settings;
    std::unique_ptr<curl_slist, SlistDeleter> m_header_list;
    std::mutex m_idle_mutex;
    std::vector<Handle> m_idle;
};

}  // namespace bkf
