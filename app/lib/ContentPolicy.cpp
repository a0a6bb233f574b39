#include "app/lib/ContentPolicy.h"

namespace bkf {

std::string content_security_policy(std::string_view thumbnail_host)
{
    return "default-src 'self'; base-uri 'self'; connect-src 'self'; font-src 'self'; frame-src 'none'; img-src 'self' data: "
           "https://"
        + std::string(thumbnail_host) + "; object-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'";
}

}  // namespace bkf
