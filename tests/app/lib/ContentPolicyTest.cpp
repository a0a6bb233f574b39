/*
 * Splits the policy text at semicolons into directives with their sources and compares the whole
 * map, so a missing, added or loosened directive fails while their order does not matter. The host
 * passed in is expected under img-src alone, with https in front.
 */
#include "app/lib/ContentPolicy.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace bkf;

TEST(ContentPolicy, ListsOnlyWhatThePageUses)
{
    std::map<std::string, std::string> directives;
    std::istringstream policy(content_security_policy("images.example"));
    for (std::string directive; std::getline(policy, directive, ';');) {
        // Drops the space after each semicolon, which would otherwise become part of the name.
        directive.erase(0, directive.find_first_not_of(' '));
        auto const space = directive.find(' ');
        directives[directive.substr(0, space)] = directive.substr(space + 1);
    }
    std::map<std::string, std::string> const expected = {
        {"default-src", "'self'"}, {"base-uri", "'self'"},   {"connect-src", "'self'"},
        {"font-src", "'self'"},    {"frame-src", "'none'"},  {"img-src", "'self' data: https://images.example"},
        {"object-src", "'none'"},  {"script-src", "'self'"}, {"style-src", "'self' 'unsafe-inline'"},
    };
    EXPECT_EQ(directives, expected);
}
