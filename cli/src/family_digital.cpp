// Digital I/O modules 7723, 7727 and 7729: `dio get|set|channel|mode|pwm`.
// Channel n is bit n%8 of byte n/8 in every image.
#include <cstdio>
#include <memory>

#include "command_family.h"
#include "failure.h"

namespace q77cli {
namespace {

using Read = std::uint32_t (*)(Q77_HTRANSACT, std::uint8_t, std::uint8_t*);
using Write = std::uint32_t (*)(Q77_HTRANSACT, std::uint8_t, const std::uint8_t*);
using SetRatio = std::uint32_t (*)(Q77_HTRANSACT, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t);
using GetRatio = std::uint32_t (*)(Q77_HTRANSACT, std::uint8_t, std::uint8_t, std::uint8_t*, std::uint8_t*);

// One row per module variant, holding the sizes and library calls in which the variants differ.
// The commands are written once against this struct and get their row from modelAt, so a new
// variant needs a row and a case there, not a new command.
struct DigitalModel {
  std::int16_t id;
  // Length of the input image and of the output image, 8 channels to a byte: 6 means channels
  // 0..47. It must not exceed the 6 bytes that Image reserves for each.
  int imageBytes;
  // PWM ratios exist for channels 0..pwmChannels-1. On the 7723 that is 32 of its 48 channels, on
  // the other two modules every channel.
  int pwmChannels;
  // These calls take a bare pointer and no length, so the caller's buffer must hold at least
  // imageBytes, or modeBytes for the modes.
  Read getInputs, getOutputs, getModes;
  Write setOutputs, setModes;
  SetRatio setRatio;
  GetRatio getRatio;
  // Length of the mode image, at most the 4 bytes of Image::modes. It can cover fewer channels
  // than imageBytes does.
  int modeBytes;
};

// The initialisers are positional and must follow the field order of DigitalModel. With one mode
// byte this row reads and sets the modes of channels 0..7 only, while PWM ratios are still
// accepted for channels 0..31.
constexpr DigitalModel k7723{7723,
                             6,
                             32,
                             Q77_Sched7723_GetInputs,
                             Q77_Sched7723_GetOutputs,
                             Q77_Sched7723_GetModes,
                             Q77_Sched7723_SetOutputs,
                             Q77_Sched7723_SetModes,
                             Q77_Sched7723_SetPwmRatio,
                             Q77_Sched7723_GetPwmRatio,
                             1};
// Firmware 1.02 and later of the 7723 carry the modes of channels 0..31.
constexpr DigitalModel k7723Modes32{7723,
                                    6,
                                    32,
                                    Q77_Sched7723_GetInputs,
                                    Q77_Sched7723_GetOutputs,
                                    Q77_Sched7723_GetModes32,
                                    Q77_Sched7723_SetOutputs,
                                    Q77_Sched7723_SetModes32,
                                    Q77_Sched7723_SetPwmRatio,
                                    Q77_Sched7723_GetPwmRatio,
                                    4};
constexpr DigitalModel k7727{7727,
                             1,
                             8,
                             Q77_Sched7727_GetInputs,
                             Q77_Sched7727_GetOutputs,
                             Q77_Sched7727_GetModes,
                             Q77_Sched7727_SetOutputs,
                             Q77_Sched7727_SetModes,
                             Q77_Sched7727_SetPwmRatio,
                             Q77_Sched7727_GetPwmRatio,
                             1};
constexpr DigitalModel k7729{7729,
                             2,
                             16,
                             Q77_Sched7729_GetInputs,
                             Q77_Sched7729_GetOutputs,
                             Q77_Sched7729_GetModes,
                             Q77_Sched7729_SetOutputs,
                             Q77_Sched7729_SetModes,
                             Q77_Sched7729_SetPwmRatio,
                             Q77_Sched7729_GetPwmRatio,
                             2};
// The major version is in the high byte and the minor in the low byte, so a plain integer
// comparison orders versions: 0x0101 < 0x0102 < 0x0200.
constexpr std::uint16_t k7723Modes32Firmware = 0x0102;

// Must name the same models as the list in modelAt: read() goes through modelAt for the ports that
// this test accepts.
bool isDigital(std::int16_t model) {
  return model == Q77_MODEL_7723 || model == Q77_MODEL_7727 || model == Q77_MODEL_7729;
}

// The model's commands; the 7723's mode commands depend on its firmware.
const DigitalModel& modelAt(Connection& c, std::uint8_t port, const std::string& what) {
  // The list passed here matters to the returns below: an id that is neither 7727 nor 7729 falls
  // through and is treated as a 7723.
  const std::int16_t id = c.requireModel(port, {Q77_MODEL_7723, Q77_MODEL_7727, Q77_MODEL_7729}, what);
  if (id == Q77_MODEL_7727) return k7727;
  if (id == Q77_MODEL_7729) return k7729;
  std::uint16_t firmware = 0;
  c.runChecked([&](Q77_HTRANSACT t) { Q77_Sched7700_GetFirmwareVersion(t, port, &firmware); },
               what + ": read the firmware version");
  // Firmware 0x0101 gives the row with one mode byte, 0x0102 the row with four. The rows have
  // static storage, so callers may keep the returned reference.
  return firmware >= k7723Modes32Firmware ? k7723Modes32 : k7723;
}

// Sized for the largest module, so one type serves all rows. Only the first imageBytes of inputs
// and outputs and the first modeBytes of modes mean anything for a given module; code that uses an
// Image needs the matching DigitalModel beside it.
struct Image {
  std::uint8_t inputs[6]{};
  std::uint8_t outputs[6]{};
  std::uint8_t modes[4]{};
};

Image readImage(Connection& c, const DigitalModel& m, std::uint8_t port, const std::string& what) {
  Image image;
  // All three reads go into one transaction and are checked together, so a failed read yields no
  // half-filled image to the caller.
  c.runChecked(
      [&](Q77_HTRANSACT t) {
        m.getInputs(t, port, image.inputs);
        m.getOutputs(t, port, image.outputs);
        m.getModes(t, port, image.modes);
      },
      what);
  return image;
}

// An image as one number, bit n for channel n, as relay gives its byte.
std::uint64_t bitsOf(const std::uint8_t* bytes, int count) {
  std::uint64_t bits = 0;
  for (int i = 0; i < count; ++i) bits |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return bits;
}

Reading describe(const Connection& c, const DigitalModel& m, std::uint8_t port, const Image& image) {
  Reading r;
  r.text = "inputs " + hexBytes(image.inputs, m.imageBytes) + ", outputs " + hexBytes(image.outputs, m.imageBytes) +
           ", modes " + hexBytes(image.modes, m.modeBytes);
  r.json.add("address", c.target().address)
      .add("port", port)
      .add("model", m.id)
      .add("inputs", bitsOf(image.inputs, m.imageBytes))
      .add("outputs", bitsOf(image.outputs, m.imageBytes))
      .add("modes", bitsOf(image.modes, m.modeBytes));
  return r;
}

// One instance is shared by all the dio subcommands. Each callback holds it through a shared_ptr,
// so it is still alive when the callbacks run after addCommands has returned.
struct DioArgs {
  std::string address;
  int port = 0;
  // The bytes as typed, bound by both `set` and `mode`. They cannot mix, since exactly one
  // subcommand is required per call.
  std::vector<std::string> bytes;
  int channel = 0;
  bool on = false;
  // Empty to read the ratio, or the on count followed by the off count to set it.
  std::vector<int> ratio;
};

// Opens, attaches and hands the action its module; prints the image after.
template <typename Action>
void withModule(const DioArgs& args, const Globals& globals, const std::string& verb, Action action) {
  Connection c(targetOf(args.address, globals));
  c.attach();
  const auto port = static_cast<std::uint8_t>(args.port);
  const std::string what = modulePlace(c, port) + ": dio " + verb;
  const DigitalModel& m = modelAt(c, port, what);
  action(c, m, port, what);
  const Reading r = describe(c, m, port, readImage(c, m, port, what));
  print(globals, modulePlace(c, port) + ": " + r.text + "\n", r.json);
}

// Checks the number of bytes before parsing them. The library's set calls get only a pointer, so a
// vector that is too short would be read past its end. One byte given for a 7729, which has 2
// output bytes, ends with "the module takes 2 output bytes, not 1".
std::vector<std::uint8_t> exactBytes(const DioArgs& args, int count, const char* name, const std::string& what) {
  if (static_cast<int>(args.bytes.size()) != count)
    throw RunFailed(what + ": the module takes " + std::to_string(count) + " " + name + " byte" +
                    (count == 1 ? "" : "s") + ", not " + std::to_string(args.bytes.size()));
  return parseBytes(args.bytes);
}

// kind: "a channel" or "a PWM channel" of the module.
void checkChannel(int channel, int limit, const char* kind, const std::string& what) {
  // Only the upper bound is tested, as the option's own range already refuses negative numbers.
  // That range fits the widest module and this check narrows it: channel 20 passes 0..47 but fails
  // on a 7729, whose limit is 16.
  if (channel >= limit)
    throw RunFailed(what + ": channel " + std::to_string(channel) + " is not " + kind + " of the module (0.." +
                    std::to_string(limit - 1) + ")");
}

void addCommands(CLI::App& app, const Globals& globals) {
  CLI::App* dio = app.add_subcommand("dio", "digital I/O modules 7723, 7727 and 7729");
  dio->require_subcommand(1);
  dio->footer("Channel n is bit n%8 of byte n/8. Outputs stay as set; reading changes nothing.\n");

  // ADDRESS and PORT come before the action: q77 dio ADDRESS PORT get.
  auto args = std::make_shared<DioArgs>();
  addAddress(*dio, args->address);
  addIomPort(*dio, args->port);

  CLI::App* get = dio->add_subcommand("get", "read the inputs, outputs and channel modes");
  get->callback([args, &globals] {
    withModule(*args, globals, "get", [](Connection&, const DigitalModel&, std::uint8_t, const std::string&) {});
  });

  CLI::App* set = dio->add_subcommand("set", "set all outputs: one byte per 8 channels (1, 2 or 6 bytes)");
  set->add_option("BYTES", args->bytes, "output bytes, byte 0 first (0x0F or 15)")->required()->check(byteValidator());
  set->callback([args, &globals] {
    withModule(*args, globals, "set",
               [&](Connection& c, const DigitalModel& m, std::uint8_t port, const std::string& what) {
                 const std::vector<std::uint8_t> bytes = exactBytes(*args, m.imageBytes, "output", what);
                 c.runChecked([&](Q77_HTRANSACT t) { m.setOutputs(t, port, bytes.data()); }, what);
               });
  });

  CLI::App* channel = dio->add_subcommand("channel", "switch one output on or off, the others as they are");
  channel->add_option("CHANNEL", args->channel, "channel number")->required()->check(CLI::Range(0, 47));
  addOnOff(*channel, args->on);
  channel->callback([args, &globals] {
    withModule(*args, globals, "channel",
               [&](Connection& c, const DigitalModel& m, std::uint8_t port, const std::string& what) {
                 checkChannel(args->channel, m.imageBytes * 8, "a channel", what);
                 Image image = readImage(c, m, port, what);
                 std::uint8_t& byte = image.outputs[args->channel / 8];
                 const auto bit = static_cast<std::uint8_t>(1u << (args->channel % 8));
                 byte = args->on ? (byte | bit) : (byte & ~bit);
                 c.runChecked([&](Q77_HTRANSACT t) { m.setOutputs(t, port, image.outputs); }, what);
               });
  });

  CLI::App* mode = dio->add_subcommand(
      "mode",
      "set the channel modes, a set bit puts its channel in PWM mode (7723: 4 bytes from firmware 1.02, else 1; "
      "7727: 1; 7729: 2)");
  mode->add_option("BYTES", args->bytes, "mode bytes, byte 0 first")->required()->check(byteValidator());
  mode->callback([args, &globals] {
    withModule(*args, globals, "mode",
               [&](Connection& c, const DigitalModel& m, std::uint8_t port, const std::string& what) {
                 const std::vector<std::uint8_t> bytes = exactBytes(*args, m.modeBytes, "mode", what);
                 c.runChecked([&](Q77_HTRANSACT t) { m.setModes(t, port, bytes.data()); }, what);
               });
  });

  CLI::App* pwm = dio->add_subcommand("pwm", "read, or set, a channel's PWM on and off counts (2 ms each)");
  pwm->add_option("CHANNEL", args->channel, "PWM channel")->required()->check(CLI::Range(0, 31));
  pwm->add_option("ON_OFF", args->ratio, "on count 0..255 and off count 1..255")
      ->expected(0, 2)
      ->check(CLI::Range(0, 255));
  pwm->callback([args, &globals] {
    const DioArgs& a = *args;
    if (a.ratio.size() == 1) throw CLI::ValidationError("ON_OFF", "give both the on and the off count, or neither");
    if (a.ratio.size() == 2 && a.ratio[1] == 0) throw CLI::ValidationError("ON_OFF", "the off count is 1..255");
    Connection c(targetOf(a.address, globals));
    c.attach();
    const auto port = static_cast<std::uint8_t>(a.port);
    const std::string what = modulePlace(c, port) + ": dio pwm";
    const DigitalModel& m = modelAt(c, port, what);
    checkChannel(a.channel, m.pwmChannels, "a PWM channel", what);
    const auto chan = static_cast<std::uint8_t>(a.channel);
    if (a.ratio.size() == 2) {
      c.runChecked(
          [&](Q77_HTRANSACT t) {
            m.setRatio(t, port, chan, static_cast<std::uint8_t>(a.ratio[0]), static_cast<std::uint8_t>(a.ratio[1]));
          },
          what);
    }
    std::uint8_t on = 0, off = 0;
    c.runChecked([&](Q77_HTRANSACT t) { m.getRatio(t, port, chan, &on, &off); }, what);
    char text[160];
    std::snprintf(text, sizeof text, "%s: channel %d PWM on %u off %u (counts of 2 ms)\n", modulePlace(c, port).c_str(),
                  a.channel, on, off);
    print(globals, text,
          JsonObject()
              .add("address", a.address)
              .add("port", port)
              .add("model", m.id)
              .add("channel", a.channel)
              .add("on", on)
              .add("off", off));
  });
}

bool watches(std::int16_t model) { return isDigital(model); }

Reading read(Connection& c, std::uint8_t port, std::int16_t, const WatchOptions&) {
  const std::string what = modulePlace(c, port) + ": read";
  const DigitalModel& m = modelAt(c, port, what);
  return describe(c, m, port, readImage(c, m, port, what));
}

}  // namespace

// A const at namespace scope has internal linkage by default; extern makes this definition visible
// to other source files.
extern const CommandFamily kDigitalFamily{"dio", addCommands, watches, read};

}  // namespace q77cli
