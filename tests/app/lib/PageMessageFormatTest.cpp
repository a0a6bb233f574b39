/*
 * Checks how raw text sent by the page becomes an invoke or window message, or a rejecting JSON
 * answer. A table sends each text through read() on a format with a known token and flattens the
 * result into one string, so accepted and refused messages are compared in the same way. A second
 * test pins the escaping of rejections, then cuts the token out of the script that create() makes
 * and uses it in a message read() must accept.
 */
#include "app/lib/PageMessageFormat.h"

#include "core/json/Record.h"

#include <gtest/gtest.h>

using namespace bkf;

TEST(PageMessageFormat, ReadsOnlyMessagesOfItsOwnPage)
{
    PageMessageFormat const format("t0k3n");
    struct Case {
        std::string message;
        std::string outcome;  // "invoke NAME ARGS", "window ACTION", or the rejecting answer
    };
    // The last three texts hold no token, yet they count as malformed and not as coming from
    // another page: the text must be an object before its token matters. In an object, a missing,
    // wrong or non-string token gives the other answer. An unknown member such as extra is
    // ignored.
    Case const cases[] = {
        {R"({"kind":"invoke","name":"get_server","args":{"id":"bm_1"},"token":"t0k3n"})", R"(invoke get_server {"id":"bm_1"})"},
        {R"({"kind":"invoke","name":"x","args":{ "a" : [1, 2] },"token":"t0k3n","extra":1})", R"(invoke x {"a":[1,2]})"},
        {R"({"kind":"window","action":"minimize","token":"t0k3n"})", "window minimize"},
        {R"({"kind":"invoke","name":"get_server","args":{}})", R"({"status":"rejected","value":"not the launcher's own page"})"},
        {R"({"kind":"invoke","name":"get_server","args":{},"token":"guess"})",
         R"({"status":"rejected","value":"not the launcher's own page"})"},
        {R"({"kind":"invoke","name":"get_server","args":{},"token":7})",
         R"({"status":"rejected","value":"not the launcher's own page"})"},
        {R"({"kind":"invoke","args":{},"token":"t0k3n"})", R"({"status":"rejected","value":"malformed bridge message"})"},
        {R"({"kind":"invoke","name":"x","token":"t0k3n"})", R"({"status":"rejected","value":"malformed bridge message"})"},
        {R"({"kind":"window","token":"t0k3n"})", R"({"status":"rejected","value":"malformed bridge message"})"},
        {R"({"kind":"other","token":"t0k3n"})", R"({"status":"rejected","value":"malformed bridge message"})"},
        {R"(["invoke"])", R"({"status":"rejected","value":"malformed bridge message"})"},
        {"null", R"({"status":"rejected","value":"malformed bridge message"})"},
        {"{", R"({"status":"rejected","value":"malformed bridge message"})"},
    };
    for (auto const& c : cases) {
        auto message = format.read(c.message);
        // Arguments are minified before the comparison, so spaces inside args do not matter.
        std::string outcome;
        if (!message)
            outcome = rejection_reply(page_message_fault_text(message.error())).message;
        else if (message->kind == PageMessage::Kind::Window)
            outcome = "window " + std::string(message->action);
        else
            outcome = "invoke " + std::string(message->name) + " " + simdjson::minify(message->arguments);
        EXPECT_EQ(outcome, c.outcome) << c.message;
    }
}

TEST(PageMessageFormat, AnswersHaveOneForm)
{
    auto const rejected = rejection_reply("say \"no\"\n");
    EXPECT_EQ(rejected.message, R"({"status":"rejected","value":"say \"no\"\n"})");
    EXPECT_EQ(rejected.value(), R"("say \"no\"\n")");
    EXPECT_TRUE(json::parse(kWindowDone).has_value());

    auto made = PageMessageFormat::create();
    ASSERT_TRUE(made.has_value());
    auto const& script = made->script();
    auto const at = script.find("const token = \"");
    ASSERT_NE(at, std::string::npos);
    // The searched text is 15 characters long, so at + 15 is the first character after the opening
    // quote.
    std::string const token = script.substr(at + 15, 32);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(made->read(R"({"kind":"window","action":"close","token":")" + token + "\"}").has_value());
    EXPECT_NE(PageMessageFormat::create()->script(), script) << "every launcher has a token of its own";
}
