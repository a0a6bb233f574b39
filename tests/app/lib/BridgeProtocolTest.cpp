/*
 * Checks both directions of the bridge between the page and the launcher. A message is read into a
 * request, either a command with its arguments or a window action, or else into the complete
 * rejection to send back. Replies are wrapped in one envelope of status and value. The token links
 * the two: the generated script carries it, and a message is accepted only if it brings the same
 * one back.
 */
#include "app/lib/BridgeProtocol.h"

#include "core/json/Record.h"

#include <gtest/gtest.h>

using namespace bkf;

TEST(BridgeProtocol, ReadsOnlyMessagesOfItsOwnBridge)
{
    BridgeProtocol const protocol("t0k3n");
    struct Case {
        std::string message;
        std::string outcome;  // "invoke NAME ARGS", "window ACTION", or the rejecting answer
    };
    // A missing, wrong or non-string token gets the same answer, even when the rest is well
    // formed. Shape errors are reported for messages with the right token, or for text that is not
    // a JSON object at all. Unknown keys are ignored, and the arguments come out as compact JSON
    // without the original spaces.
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
        auto request = protocol.read(c.message);
        std::string outcome;
        if (!request)
            outcome = request.error();
        else if (request->kind == BridgeRequest::Kind::Window)
            outcome = "window " + request->action;
        else
            outcome = "invoke " + request->name + " " + request->args_json;
        EXPECT_EQ(outcome, c.outcome) << c.message;
    }
}

TEST(BridgeProtocol, AnswersHaveOneForm)
{
    // The value is already JSON and is inserted as it stands, whereas bridge_rejection takes plain
    // text and does the quoting and escaping itself.
    EXPECT_EQ(bridge_answer({CommandReply::Status::Ok, "[1]"}), R"({"status":"ok","value":[1]})");
    EXPECT_EQ(bridge_answer({CommandReply::Status::Error, R"({"kind":"x","message":"y"})"}),
              R"({"status":"error","value":{"kind":"x","message":"y"}})");
    EXPECT_EQ(bridge_answer({CommandReply::Status::Rejected, R"("no")"}), R"({"status":"rejected","value":"no"})");
    EXPECT_EQ(bridge_rejection("say \"no\"\n"), R"({"status":"rejected","value":"say \"no\"\n"})");
    EXPECT_TRUE(json::parse(kBridgeDone).has_value());

    auto made = BridgeProtocol::create();
    ASSERT_TRUE(made.has_value());
    auto const& script = made->script();
    auto const at = script.find("const token = \"");
    ASSERT_NE(at, std::string::npos);
    // The searched text is 15 characters long, so the token starts right after its opening quote.
    // A token under 32 characters would pull in the closing quote and fail the hex check; a longer
    // one would be cut and refused by read.
    std::string const token = script.substr(at + 15, 32);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(made->read(R"({"kind":"window","action":"close","token":")" + token + "\"}").has_value());
    EXPECT_NE(BridgeProtocol::create()->script(), script) << "every launcher has a token of its own";
}
