// Set topics taken apart and command payloads checked before anything is sent.
#include <gtest/gtest.h>

#include "command.h"
#include "payloads.h"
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

  for (const char* other : {"q7700/plant2/10.1.2.3/7/7785/relay3/set", "q7700/plant1/10.1.2.3/7/7785/relay3",
                            "q7700/plant1/10.1.2.3/16/7785/relay3/set", "q7700/plant1/10.1.2.3/07/7785/relay3/set",
                            "q7700/plant1/10.1.2.3/x/7785/relay3/set", "q7700/plant1/10.1.2.3/com/5/set",
                            "q7700/plant1/10.1.2.3/com/0/set", "q7700/plant1//7/7785/relay3/set",
                            "q7700/plant1/10.1.2.3/7/7785/relay3/extra/set", "q7700/plant1/10.1.2.3/status"})
    EXPECT_FALSE(parseSetTopic("plant1", other)) << other;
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

TEST(Commands, MalformedOnesAreAnsweredWithWhatIsWrong) {
  const std::pair<std::string, std::string> table[] = {
      {"q7700/s/m/7/7785/relay3/set", "1"},
      {"q7700/s/m/7/7785/relay3/set", "{"},
      {"q7700/s/m/7/7785/relay3/set", R"({"v": 2})"},
      {"q7700/s/m/7/7785/relay3/set", R"({"v": "on"})"},
      {"q7700/s/m/7/7785/relay8/set", R"({"v": 1})"},
      {"q7700/s/m/7/7785/in0/set", R"({"v": 1})"},
      {"q7700/s/m/2/7727/out8/set", R"({"v": 1})"},
      {"q7700/s/m/0/7741/aout0/set", R"({"v": 10.5})"},
      {"q7700/s/m/0/7741/ain0/set", R"({"v": 1.0})"},
      {"q7700/s/m/4/7746/ch0/set", R"({"v": 1.0})"},
      {"q7700/s/m/5/7762/counts0/set", R"({"v": -1})"},
      {"q7700/s/m/5/7762/counts0/set", R"({"v": 4294967296})"},
      {"q7700/s/m/5/7762/counts0/set", R"({"v": 1.5})"},
      {"q7700/s/m/com/1/set", R"({"data": "a", "hex": "41"})"},
      {"q7700/s/m/com/1/set", R"({"hex": "4"})"},
      {"q7700/s/m/com/1/set", R"({"data": ")" + std::string(1024, 'x') + "\"}"},
  };
  for (const auto& [topic, payload] : table) {
    SCOPED_TRACE(topic + " " + payload.substr(0, 40));
    const auto r = parse(topic, payload);
    ASSERT_TRUE(std::holds_alternative<Rejection>(r));
    EXPECT_EQ(std::get<Rejection>(r).reason, "malformed");
  }
}

TEST(Payloads, TimesAreUtcWithMicroseconds) {
  const auto t = Clock::from_time_t(1798000000) + std::chrono::microseconds(123456);
  EXPECT_EQ(isoTime(t), "2026-12-23T04:26:40.123456Z");
  EXPECT_EQ(parseIsoTime(isoTime(t)), t);
  ChannelValue relay{"relay0", "", true, false, 1.0};
  EXPECT_EQ(valuePayload(t, relay, 0), R"({"status":0,"t":"2026-12-23T04:26:40.123456Z","u":"","v":1})");
  ChannelValue lost{"ch0", "kg", false, true, std::nullopt};
  EXPECT_EQ(nlohmann::json::parse(valuePayload(t, lost, 0xA00))["v"], nullptr);
}

}  // namespace
}  // namespace q77bridge
