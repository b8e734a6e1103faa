// Set topics taken apart and command payloads checked before anything is sent.
#include <gtest/gtest.h>

#include "command.h"
#include "payloads.h"
#include "q7700.h"
#include "topics.h"

namespace q77bridge {
namespace {

TEST(Topics, SetTopicsOfTheSiteAreTakenApartAndOthersIgnored) {
  const auto relay = parseSetTopic("plant1", "q7700/plant1/10.1.2.3/7/7785/relay3/set");
  ASSERT_TRUE(relay);
  EXPECT_EQ(relay->mm, "10.1.2.3");
  EXPECT_EQ(relay->port, 7);
  EXPECT_EQ(relay->model, 7785);
  EXPECT_EQ(relay->channel, "relay3");
  EXPECT_EQ(relay->resultTopic, "q7700/plant1/10.1.2.3/7/7785/relay3/result");
  const auto com = parseSetTopic("plant1", "q7700/plant1/10.1.2.3/com/2/set");
  ASSERT_TRUE(com);
  EXPECT_EQ(com->comPort, 2);
  EXPECT_EQ(com->resultTopic, "q7700/plant1/10.1.2.3/com/2/result");

  // Not set topics of the site: nothing to answer.
  for (const char* other : {"q7700/plant2/10.1.2.3/7/7785/relay3/set", "q7700/plant1/10.1.2.3/7/7785/relay3",
                            "q7700/plant1//7/7785/relay3/set", "q7700/plant1/10.1.2.3/status", "q7700/plant1/set"})
    EXPECT_FALSE(parseSetTopic("plant1", other)) << other;
  // Set topics of an MM that name no channel: answered on their result topic with the reason.
  for (const char* odd : {"q7700/plant1/10.1.2.3/16/7785/relay3/set", "q7700/plant1/10.1.2.3/07/7785/relay3/set",
                          "q7700/plant1/10.1.2.3/x/7785/relay3/set", "q7700/plant1/10.1.2.3/7/0/relay3/set",
                          "q7700/plant1/10.1.2.3/com/5/set", "q7700/plant1/10.1.2.3/com/0/set",
                          "q7700/plant1/10.1.2.3/com/1/x/set", "q7700/plant1/10.1.2.3/7/7785/relay3/extra/set"}) {
    const auto t = parseSetTopic("plant1", odd);
    ASSERT_TRUE(t) << odd;
    EXPECT_FALSE(t->error.empty()) << odd;
    EXPECT_EQ(t->resultTopic, std::string(odd).substr(0, std::string(odd).size() - 3) + "result");
  }
  const auto named = parseSetTopic("plant1", "q7700/plant1/boiler-room/pump/set");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->mm, "boiler-room");
  EXPECT_EQ(named->name, "pump");
  EXPECT_TRUE(named->error.empty());
  EXPECT_EQ(valueTopic("plant1", "10.1.2.3", 0, 7741, "ain3"), "q7700/plant1/10.1.2.3/0/7741/ain3");
}

std::variant<Command, Rejection> parse(const std::string& topic, const std::string& payload) {
  return parseCommand(*parseSetTopic("s", topic), payload);
}

TEST(Commands, EachKindTakesItsValues) {
  struct Case {
    std::string topic;
    std::string payload;
    WriteKind kind;
    int channel;
    double value;
  };
  const Case table[] = {
      {"q7700/s/m/7/7785/relay7/set", R"({"v": true})", WriteKind::Relay, 7, 1},
      {"q7700/s/m/1/7723/out47/set", R"({"v": 1})", WriteKind::DigitalOutput, 47, 1},
      {"q7700/s/m/2/7727/out7/set", R"({"v": 0})", WriteKind::DigitalOutput, 7, 0},
      {"q7700/s/m/3/7729/out15/set", R"({"v": false})", WriteKind::DigitalOutput, 15, 0},
      {"q7700/s/m/0/7741/aout2/set", R"({"v": -2.5})", WriteKind::AnalogOutput, 2, -2.5},
      {"q7700/s/m/5/7762/counts3/set", R"({"v": 4294967295})", WriteKind::CounterPreset, 3, 4294967295.0},
      {"q7700/s/m/6/7768/counts0/set", R"({"v": 0, "id": 5})", WriteKind::CounterPreset, 0, 0},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.topic);
    const auto r = parse(c.topic, c.payload);
    ASSERT_TRUE(std::holds_alternative<Command>(r)) << std::get<Rejection>(r).text;
    const Command& cmd = std::get<Command>(r);
    EXPECT_EQ(cmd.kind, c.kind);
    EXPECT_EQ(cmd.channel, c.channel);
    EXPECT_DOUBLE_EQ(cmd.value, c.value);
  }
  const auto com = parse("q7700/s/m/com/1/set", R"({"hex": "48 69 0d0A"})");
  ASSERT_TRUE(std::holds_alternative<Command>(com));
  EXPECT_EQ(std::get<Command>(com).bytes, "Hi\r\n");
}

TEST(Commands, PlainPayloadsAreTakenWhereAValueIsExpected) {
  struct Case {
    std::string topic;
    std::string payload;
    double value;
  };
  const Case table[] = {
      {"q7700/s/m/7/7785/relay7/set", "ON", 1},     {"q7700/s/m/7/7785/relay7/set", "off", 0},
      {"q7700/s/m/7/7785/relay7/set", "1", 1},      {"q7700/s/m/7/7785/relay7/set", "0\n", 0},
      {"q7700/s/m/7/7785/relay7/set", "true", 1},   {"q7700/s/m/7/7785/relay7/set", "false", 0},
      {"q7700/s/m/7/7785/relay7/set", R"("ON")", 1}, {"q7700/s/m/7/7785/relay7/set", R"({"v": "on"})", 1},
      {"q7700/s/m/0/7741/aout2/set", "-2.5", -2.5}, {"q7700/s/m/0/7741/aout2/set", R"({"v": "1.25"})", 1.25},
      {"q7700/s/m/5/7762/counts3/set", "1000", 1000},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.topic + " " + c.payload);
    const auto r = parse(c.topic, c.payload);
    ASSERT_TRUE(std::holds_alternative<Command>(r)) << std::get<Rejection>(r).text;
    EXPECT_DOUBLE_EQ(std::get<Command>(r).value, c.value);
  }
  const auto text = parse("q7700/s/m/com/1/set", "AT\r");
  ASSERT_TRUE(std::holds_alternative<Command>(text));
  EXPECT_EQ(std::get<Command>(text).bytes, "AT\r");  // sent as it is, line end included
}

TEST(Commands, MalformedAndOutOfRangeOnesAreAnsweredWithWhatIsWrong) {
  struct Case {
    std::string topic;
    std::string payload;
    std::string reason;
  };
  const Case table[] = {
      {"q7700/s/m/7/7785/relay3/set", "{", "malformed"},
      {"q7700/s/m/7/7785/relay3/set", "maybe", "malformed"},
      {"q7700/s/m/7/7785/relay3/set", R"({"v": 2})", "out of range"},
      {"q7700/s/m/7/7785/relay3/set", "2", "out of range"},
      {"q7700/s/m/7/7785/relay3/set", R"({"v": "dim"})", "malformed"},
      {"q7700/s/m/7/7785/relay8/set", R"({"v": 1})", "malformed"},
      {"q7700/s/m/7/7785/in0/set", R"({"v": 1})", "malformed"},
      {"q7700/s/m/2/7727/out8/set", R"({"v": 1})", "malformed"},
      {"q7700/s/m/0/7741/aout0/set", R"({"v": 10.5})", "out of range"},
      {"q7700/s/m/0/7741/aout0/set", R"({"v": 1e999})", "out of range"},
      {"q7700/s/m/0/7741/aout0/set", "-1e999", "out of range"},
      {"q7700/s/m/0/7741/ain0/set", R"({"v": 1.0})", "malformed"},
      {"q7700/s/m/4/7746/ch0/set", R"({"v": 1.0})", "malformed"},
      {"q7700/s/m/5/7762/counts0/set", R"({"v": -1})", "out of range"},
      {"q7700/s/m/5/7762/counts0/set", R"({"v": 4294967296})", "out of range"},
      {"q7700/s/m/5/7762/counts0/set", R"({"v": 1.5})", "out of range"},
      {"q7700/s/m/com/1/set", R"({"data": "a", "hex": "41"})", "malformed"},
      {"q7700/s/m/com/1/set", R"({"hex": "4"})", "malformed"},
      {"q7700/s/m/com/1/set", R"({"data": ")" + std::string(1024, 'x') + "\"}", "out of range"},
      {"q7700/s/m/7/7785/relay3/set", R"({"v": 1, "id": [1]})", "malformed"},
      {"q7700/s/m/7/7785/relay3/set", R"({"v": 1, "id": {"a": 1}})", "malformed"},
      {"q7700/s/m/7/7785/relay3/set", R"({"v": 1, "id": ")" + std::string(129, 'i') + "\"}", "malformed"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.topic + " " + c.payload.substr(0, 40));
    const auto r = parse(c.topic, c.payload);
    ASSERT_TRUE(std::holds_alternative<Rejection>(r));
    EXPECT_EQ(std::get<Rejection>(r).reason, c.reason) << std::get<Rejection>(r).text;
    EXPECT_TRUE(std::get<Rejection>(r).id.is_null());  // only a usable id is echoed
  }
  // A number id and a short text id are echoed.
  for (const char* payload : {R"({"v": 1, "id": 7})", R"({"v": 1, "id": "r-1"})"}) {
    const auto r = parse("q7700/s/m/7/7785/relay3/set", payload);
    ASSERT_TRUE(std::holds_alternative<Command>(r));
    EXPECT_FALSE(std::get<Command>(r).id.is_null());
  }
}

TEST(Commands, HostilePayloadsAreRefusedBeforeTheyAreParsed) {
  // An id nested 50,000 deep, as one message of about 100 KB, and the same
  // nesting inside the size limit: neither is parsed, copied or echoed.
  const std::string deep = R"({"v": 1, "id": )" + std::string(50000, '[') + std::string(50000, ']') + "}";
  const std::string deepSmall = R"({"v": 1, "id": )" + std::string(3000, '[') + std::string(3000, ']') + "}";
  const std::string bigId = R"({"v": 1, "id": ")" + std::string(1 << 20, 'x') + "\"}";
  for (const std::string* payload : {&deep, &deepSmall, &bigId}) {
    const auto r = parse("q7700/s/m/7/7785/relay3/set", *payload);
    ASSERT_TRUE(std::holds_alternative<Rejection>(r));
    const Rejection& rejection = std::get<Rejection>(r);
    EXPECT_EQ(rejection.reason, "malformed");
    EXPECT_TRUE(rejection.id.is_null());
    EXPECT_LT(rejectionPayload(Clock::now(), rejection).size(), 512u);
  }
  // Brackets inside a text do not count as nesting.
  const auto quoted = parse("q7700/s/m/com/1/set", R"({"data": "[[[[[[[[[[{{{{{{{{"})");
  EXPECT_TRUE(std::holds_alternative<Command>(quoted));
}

TEST(Payloads, TimesAreUtcWithMicroseconds) {
  const auto t = Clock::from_time_t(1798000000) + std::chrono::microseconds(123456);
  EXPECT_EQ(isoTime(t), "2026-12-23T04:26:40.123456Z");
  EXPECT_EQ(parseIsoTime(isoTime(t)), t);
  ChannelValue relay{"relay0", "", "relay", true, false, 1.0};
  EXPECT_EQ(valuePayload(t, relay, 0), R"({"status":0,"t":"2026-12-23T04:26:40.123456Z","u":"","v":1})");
  ChannelValue lost{"ch0", "kg", "strain", false, true, std::nullopt};
  const auto flagged = nlohmann::json::parse(valuePayload(t, lost, 0xA00));
  EXPECT_EQ(flagged["v"], nullptr);
  EXPECT_EQ(flagged["text"], Q77_StatusText(0xA00));  // a status that is not 0 always carries a text
  ChannelValue reset{"ain0", "°C", "K", false, true, 30.6};
  const auto stale = nlohmann::json::parse(staleValuePayload(t, reset, 0x900, "the module was reset"));
  EXPECT_EQ(stale["v"], nullptr);
  EXPECT_EQ(stale["status"], 0x900);
  EXPECT_EQ(stale["text"], "the module was reset");
}

}  // namespace
}  // namespace q77bridge
