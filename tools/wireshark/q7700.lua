-- Wireshark dissector for the 7700 I/O system: the frame datagrams between a
-- host and an MM on UDP 10000 and the COM port datagrams on UDP 10001..10004.
--
-- Responses carry no opcodes: each answer is paired with its command datagram
-- (same UDP ports, same sequence bits; without sequence bits, the latest
-- command on those ports) and split by that command's frames. The model at an
-- IOM port is not on the wire either: it is learned from the product-ID
-- answers seen earlier in the capture. Where it is not known, a frame's
-- commands past the ones every IOM understands are shown as bytes.
--
-- Install: copy this file into Wireshark's personal plugins folder
-- (Help > About Wireshark > Folders > Personal Lua Plugins, usually
-- ~/.local/lib/wireshark/plugins/), or load it for one run:
--   wireshark -X lua_script:tools/wireshark/q7700.lua capture.pcap
--   tshark -X lua_script:tools/wireshark/q7700.lua -r capture.pcap -V

local FRAME_PORT = 10000
local FIRST_COM_PORT, LAST_COM_PORT = 10001, 10004
local MM_PORT = 0xFF

local band = bit32 and bit32.band or bit.band
local rshift = bit32 and bit32.rshift or bit.rshift

local frames_proto = Proto("q7700", "7700 I/O system frames")
local com_proto = Proto("q7700com", "7700 I/O system COM port")

---------------------------------------------------------------------------
-- Fields

local F = {}       -- fields by key
local fieldList = {}

local function field(key, maker, label, ...)
  if F[key] == nil then
    F[key] = maker("q7700." .. key, label, ...)
    fieldList[#fieldList + 1] = F[key]
  end
  return F[key]
end

local statusBits = {
  [0x80] = "Reset", [0x40] = "Communication error", [0x20] = "Reserved", [0x1F] = "Model flags",
}

field("direction", ProtoField.string, "Datagram")
field("sequence", ProtoField.uint8, "Sequence number", base.DEC)
field("frame", ProtoField.bytes, "Frame", base.SPACE)
local portNames = { [MM_PORT] = "MM" }
for p = 0, 15 do portNames[p] = "IOM port " .. p end
field("port", ProtoField.uint8, "Port", base.DEC, portNames)
field("length", ProtoField.uint8, "Frame length", base.DEC)
field("model", ProtoField.uint16, "Module at port", base.DEC)
field("status", ProtoField.uint8, "Status", base.HEX)
field("status.reset", ProtoField.bool, "Reset flag", 8, nil, 0x80)
field("status.comm_error", ProtoField.bool, "Communication-error flag", 8, nil, 0x40)
field("status.reserved", ProtoField.bool, "Reserved bit", 8, nil, 0x20)
field("status.model_flags", ProtoField.uint8, "Model-specific flags", base.HEX, nil, 0x1F)
field("command", ProtoField.string, "Command")
field("opcode", ProtoField.uint8, "Opcode", base.HEX)
field("response", ProtoField.string, "Response")
field("response_in", ProtoField.framenum, "Answered in", base.NONE, frametype.RESPONSE)
field("response_to", ProtoField.framenum, "Answer to", base.NONE, frametype.REQUEST)
field("resend_of", ProtoField.framenum, "Resend of", base.NONE, frametype.REQUEST)
field("response_time", ProtoField.double, "Response time (ms)")
field("duplicate_of", ProtoField.framenum, "Duplicate of the answer in", base.NONE, frametype.NONE)
field("undecoded", ProtoField.bytes, "Commands of a module not known here", base.SPACE)
field("unmatched", ProtoField.bytes, "Bytes that match no command", base.SPACE)

local com = {
  opcode = ProtoField.uint8("q7700com.opcode", "Opcode", base.HEX),
  command = ProtoField.string("q7700com.command", "Command"),
  sequence = ProtoField.uint8("q7700com.sequence", "Sequence number", base.DEC, nil, 0x70),
  status = ProtoField.uint8("q7700com.status", "COM status", base.HEX),
  open = ProtoField.bool("q7700com.status.open", "OPN (port open)", 8, nil, 0x01),
  overrun = ProtoField.bool("q7700com.status.overrun", "OVR (receive overrun)", 8, nil, 0x02),
  parity = ProtoField.bool("q7700com.status.parity", "PAR (parity error)", 8, nil, 0x04),
  framing = ProtoField.bool("q7700com.status.framing", "FRM (framing error)", 8, nil, 0x08),
  rejected = ProtoField.bool("q7700com.status.rejected", "REJ (rejected)", 8, nil, 0x80),
  divisor = ProtoField.uint16("q7700com.baud_divisor", "Baud divisor (230400 / baud)", base.DEC),
  mode = ProtoField.uint8("q7700com.mode", "Mode bits", base.HEX),
  data_bits = ProtoField.uint8("q7700com.mode.data_bits", "Data bits", base.DEC,
    { [0] = "5 data bits", [1] = "6 data bits", [2] = "7 data bits", [3] = "8 data bits" }, 0x03),
  stop_bits = ProtoField.uint8("q7700com.mode.stop_bits", "Two stop bits", base.DEC, nil, 0x04),
  parity_mode = ProtoField.uint8("q7700com.mode.parity", "Parity", base.HEX, { [0] = "none", [1] = "odd", [3] = "even" }, 0x18),
  xonxoff = ProtoField.uint8("q7700com.mode.xonxoff", "Xon/Xoff", base.DEC, nil, 0x20),
  physical = ProtoField.uint8("q7700com.mode.physical", "Physical layer", base.HEX,
    { [0] = "RS232", [1] = "RS422", [2] = "RS485 Half Duplex", [3] = "RS485 Full Duplex" }, 0xC0),
  leds = ProtoField.uint8("q7700com.leds", "LED bits (0x02 Err, 0x04 Rcv, 0x08 Snd)", base.HEX),
  data = ProtoField.bytes("q7700com.data", "Data", base.SPACE),
  count = ProtoField.uint16("q7700com.count", "Count", base.DEC),
  break_char = ProtoField.uint8("q7700com.break_char", "Break character", base.HEX),
  response_in = ProtoField.framenum("q7700com.response_in", "Answered in", base.NONE, frametype.RESPONSE),
  response_to = ProtoField.framenum("q7700com.response_to", "Answer to", base.NONE, frametype.REQUEST),
  resend_of = ProtoField.framenum("q7700com.resend_of", "Resend of", base.NONE, frametype.REQUEST),
}

-- Expert infos
local E = {
  malformed = ProtoExpert.new("q7700.malformed", "Malformed datagram", expert.group.MALFORMED, expert.severity.ERROR),
  mismatch = ProtoExpert.new("q7700.mismatch", "Response does not match its command", expert.group.MALFORMED,
    expert.severity.ERROR),
  unknown_module = ProtoExpert.new("q7700.unknown_module", "Module at the port not known from the capture",
    expert.group.UNDECODED, expert.severity.WARN),
  unpaired = ProtoExpert.new("q7700.unpaired", "Answer to no command in the capture", expert.group.SEQUENCE,
    expert.severity.NOTE),
  resend = ProtoExpert.new("q7700.resend", "Resend of a command", expert.group.SEQUENCE, expert.severity.NOTE),
  foreign = ProtoExpert.new("q7700.foreign", "Answer from another address than the command went to",
    expert.group.SEQUENCE, expert.severity.WARN),
  flags = ProtoExpert.new("q7700.flags", "Module reports a flag", expert.group.RESPONSE_CODE, expert.severity.NOTE),
  duplicate = ProtoExpert.new("q7700.duplicate", "Duplicate answer: the command was answered before",
    expert.group.SEQUENCE, expert.severity.WARN),
  late = ProtoExpert.new("q7700.late", "Late answer: the host had sent its next command", expert.group.SEQUENCE,
    expert.severity.WARN),
  stale = ProtoExpert.new("q7700.stale", "Stale answer: its sequence number matches no command waiting",
    expert.group.SEQUENCE, expert.severity.WARN),
  status_only = ProtoExpert.new("q7700.status_only", "The module answered its status only, without data",
    expert.group.RESPONSE_CODE, expert.severity.NOTE),
  fault = ProtoExpert.new("q7700.dissector_fault", "Dissector fault", expert.group.MALFORMED, expert.severity.ERROR),
}
local comExperts = {
  malformed = ProtoExpert.new("q7700com.malformed", "Malformed COM datagram", expert.group.MALFORMED,
    expert.severity.ERROR),
  unpaired = ProtoExpert.new("q7700com.unpaired", "Answer to no command in the capture", expert.group.SEQUENCE,
    expert.severity.NOTE),
  resend = ProtoExpert.new("q7700com.resend", "Resend of a command", expert.group.SEQUENCE, expert.severity.NOTE),
  rejected = ProtoExpert.new("q7700com.rejected", "The MM rejected the command", expert.group.RESPONSE_CODE,
    expert.severity.NOTE),
  fault = ProtoExpert.new("q7700com.dissector_fault", "Dissector fault", expert.group.MALFORMED, expert.severity.ERROR),
}

---------------------------------------------------------------------------
-- Command tables. An item is one argument or response value:
-- { key, label, type [, count] }; types: u8, x8 (hex byte), u16be, x16be,
-- u16le, x16le, i16le, u32le, x32le, i32le, bytes (size in count).
-- count may be a number or a function(ctx) of the decoding context.

local sizes = { u8 = 1, x8 = 1, u16be = 2, x16be = 2, u16le = 2, x16le = 2, i16le = 2, u32le = 4, x32le = 4, i32le = 4 }
local makers = {
  u8 = { ProtoField.uint8, base.DEC }, x8 = { ProtoField.uint8, base.HEX },
  u16be = { ProtoField.uint16, base.DEC }, x16be = { ProtoField.uint16, base.HEX },
  u16le = { ProtoField.uint16, base.DEC }, x16le = { ProtoField.uint16, base.HEX },
  i16le = { ProtoField.int16, base.DEC },
  u32le = { ProtoField.uint32, base.DEC }, x32le = { ProtoField.uint32, base.HEX },
  i32le = { ProtoField.int32, base.DEC },
  bytes = { ProtoField.bytes, base.SPACE },
}

local function item(key, label, kind, count)
  local m = makers[kind]
  field(key, m[1], label, m[2])
  return { key = key, label = label, kind = kind, count = count }
end

-- An opcode: resp nil means the module sends no response frame for it.
local function op(name, args, resp)
  return { name = name, args = args or {}, resp = resp }
end

local function itemBytes(it, ctx)
  local n = it.count
  if type(n) == "function" then n = n(ctx) end
  if it.kind == "bytes" then return n or 0, 1 end
  return sizes[it.kind] * (n or 1), n or 1
end

local NONE = {}

local generic = {
  [0xF1] = op("Reset IOM", NONE, nil),
  [0xF2] = op("Clear status flags", { item("clear_bits", "Status bits to clear", "x8") }, NONE),
  [0xF5] = op("Get product ID", NONE, { item("product_id", "Product ID", "u16be") }),
  [0xF6] = op("Get firmware version", NONE, { item("firmware", "Firmware version", "x16be") }),
  [0xF7] = op("Get address", NONE, { item("address", "Address", "u8") }),
  [0xFF] = op("No operation", NONE, NONE),
}

local mm = {
  [0x00] = op("Get link status", NONE, { item("link_status", "Link status (bit n: an IOM answers at port n)", "x16be") }),
  [0x01] = op("Get interlocks", NONE, { item("interlocks", "Interlock inputs", "x8") }),
  [0xF1] = op("Reset MM", NONE, nil),
  [0xF2] = op("Clear MM status flags", { item("clear_bits", "Status bits to clear", "x8") }, NONE),
  [0xF3] = op("Set watchdog", { item("watchdog", "Watchdog (tenths of a second, 0: off)", "u8") }, NONE),
}

local eeprom = {
  [0x0D] = op("Read EEPROM", { item("eeprom_address", "EEPROM address", "x8") }, { item("eeprom_value", "EEPROM value", "x8") }),
  [0x0E] = op("Write EEPROM", { item("eeprom_address", "EEPROM address", "x8"), item("eeprom_value", "EEPROM value", "x8") }, NONE),
}

local ains = { item("ain", "Input", "i16le", 16) }
local m7741 = {
  [0x00] = op("Set analog output", { item("aout_channel", "Output channel", "u8"), item("dac_code", "DAC code", "i16le") }, NONE),
  [0x01] = op("Get analog output", { item("aout_channel", "Output channel", "u8") }, { item("dac_code", "DAC code", "i16le") }),
  [0x02] = op("Set input types", { item("gain_mask", "Gain mask (bit n: input n on 100 mV)", "x16le") }, NONE),
  [0x03] = op("Get input types", NONE, { item("gain_mask", "Gain mask (bit n: input n on 100 mV)", "x16le") }),
  [0x04] = op("Get analog inputs", NONE, ains),
  [0x05] = op("Get analog inputs (flag set)", NONE, ains),
  [0x0B] = op("Get calibration data", NONE, { item("cal_word", "Calibration word", "i16le",
    function(ctx) return (ctx.firmware or 0) < 300 and 8 or 12 end) }),
  [0x0C] = op("Set line frequency", { item("line_frequency", "Line frequency code", "u8") }, NONE),
}

local m7746 = {
  [0x00] = op("Set mode", { item("sg_channel", "Channel", "u8"), item("sg_mode", "Mode word", "x32le") }, NONE),
  [0x01] = op("Read values", NONE, { item("sg_sample", "Sample word", "i32le", 4), item("sg_counter", "Conversion counter", "u8", 4) }),
  [0x02] = op("Set excitation voltages", { item("sg_excitation", "Excitation (2 bits per channel)", "x8") }, NONE),
}

-- Digital modules: L bytes of image, channel n in bit n % 8 of byte n / 8.
local function image(key, label, n) return item(key, label, "bytes", n) end
local pwmSet = { item("pwm_channel", "PWM channel", "u8"), item("pwm_on", "On time", "u8"), item("pwm_off", "Off time", "u8") }
local pwmGet = { item("pwm_on", "On time", "u8"), item("pwm_off", "Off time", "u8") }
local m7723 = {
  [0x00] = op("Set modes (channels 0..7)", { image("modes", "Modes", 1) }, NONE),
  [0x01] = op("Get modes (channels 0..7)", NONE, { image("modes", "Modes", 1) }),
  [0x02] = op("Set PWM ratio", pwmSet, NONE),
  [0x03] = op("Get PWM ratio", { item("pwm_channel", "PWM channel", "u8") }, pwmGet),
  [0x04] = op("Get inputs", NONE, { image("inputs", "Inputs", 6) }),
  [0x05] = op("Get outputs", NONE, { image("outputs", "Outputs", 6) }),
  [0x06] = op("Set outputs", { image("outputs", "Outputs", 6) }, NONE),
  [0x07] = op("Set modes (channels 0..31)", { image("modes", "Modes", 4) }, NONE),
  [0x08] = op("Get modes (channels 0..31)", NONE, { image("modes", "Modes", 4) }),
}
local function smallDigital(L)
  return {
    [0x00] = op("Get inputs", NONE, { image("inputs", "Inputs", L) }),
    [0x01] = op("Get outputs", NONE, { image("outputs", "Outputs", L) }),
    [0x02] = op("Set outputs", { image("outputs", "Outputs", L) }, NONE),
    [0x03] = op("Set modes", { image("modes", "Modes", L) }, NONE),
    [0x04] = op("Get modes", NONE, { image("modes", "Modes", L) }),
    [0x05] = op("Set PWM ratio", pwmSet, NONE),
    [0x06] = op("Get PWM ratio", { item("pwm_channel", "PWM channel", "u8") }, pwmGet),
  }
end
local m7785 = {
  [0x00] = op("Get inputs", NONE, { item("relay_inputs", "Inputs", "x8") }),
  [0x01] = op("Get outputs", NONE, { item("relays", "Relays", "x8") }),
  [0x02] = op("Set outputs", { item("relays", "Relays", "x8") }, NONE),
}

-- Counters: function in bits 0..3, the 7762's channel in bits 4..7.
local counterFunctions = {
  [0] = op("Set control register", { item("ctr_control", "Control register", "x8") }, NONE),
  [1] = op("Set mode", { item("ctr_mode", "Mode word", "x16le") }, NONE),
  [2] = op("Get status", NONE, { item("ctr_status", "Counter status", "x16le") }),
  [3] = op("Set preload 0", { item("ctr_preload", "Preload", "u32le") }, NONE),
  [4] = op("Set preload 1", { item("ctr_preload", "Preload", "u32le") }, NONE),
  [5] = op("Get counts", NONE, { item("ctr_counts", "Counts", "u32le") }),
  [6] = op("Get counts with timestamp", NONE, { item("ctr_counts", "Counts", "u32le"), item("ctr_timestamp", "Timestamp", "u16le") }),
}
local commonControl = op("Set common control", { item("ctr_common", "Common control word (gate field << 2 | timestamp unit)", "x16le") }, NONE)
local m7762 = { [0x0F] = commonControl }
for channel = 0, 3 do
  for fn, o in pairs(counterFunctions) do
    m7762[channel * 16 + fn] = op(o.name .. " (channel " .. channel .. ")", o.args, o.resp)
  end
end
local m7768 = { [0x0F] = commonControl }
for fn, o in pairs(counterFunctions) do m7768[fn] = o end
m7768[0x10] = op("Output enable", NONE, NONE)
m7768[0x11] = op("Output disable", NONE, NONE)
m7768[0x12] = op("Set output mode", { item("out_mode", "Output mode", "u8") }, NONE)
m7768[0x13] = op("Set amplitude", { item("amplitude", "Amplitude", "u32le") }, NONE)
m7768[0x14] = op("Set output frequency", { item("output_frequency", "Output frequency", "u32le") }, NONE)
m7768[0x15] = op("Set PWM frequency", { item("pwm_frequency", "PWM frequency", "u32le") }, NONE)

local function withEeprom(t) for k, v in pairs(eeprom) do t[k] = v end return t end
local models = {
  [7741] = withEeprom(m7741), [7746] = withEeprom(m7746), [7723] = m7723, [7727] = smallDigital(1),
  [7729] = smallDigital(2), [7785] = m7785, [7762] = m7762, [7768] = m7768,
}

local comCommands = {
  [0x00] = { name = "Set mode" }, [0x01] = { name = "Send" }, [0x02] = { name = "Receive" },
  [0x03] = { name = "Clear flags" }, [0x04] = { name = "Open" }, [0x05] = { name = "Close" },
  [0x06] = { name = "Flush" }, [0x07] = { name = "Get receive count" }, [0x08] = { name = "Get transmit count" },
  [0x09] = { name = "Start break" }, [0x0A] = { name = "End break" }, [0x0B] = { name = "Set break character" },
}
local comArgBytes = { [0x00] = 4, [0x02] = 2, [0x0B] = 1 }  -- others: none, Send: the data

-- All fields, generic ones first.
frames_proto.fields = fieldList
frames_proto.experts = { E.malformed, E.mismatch, E.unknown_module, E.unpaired, E.resend, E.foreign, E.flags, E.fault,
  E.duplicate, E.late, E.stale, E.status_only }
local comFieldList = {}
for _, f in pairs(com) do comFieldList[#comFieldList + 1] = f end
com_proto.fields = comFieldList
com_proto.experts = { comExperts.malformed, comExperts.unpaired, comExperts.resend, comExperts.rejected, comExperts.fault }

---------------------------------------------------------------------------
-- What the first pass over a capture learns, by frame number, so that a
-- packet reads the same whenever it is dissected again.

local state

local function resetState()
  state = {
    commands = {},     -- frame number -> parsed command datagram
    pending = {},      -- exchange key -> frame number of the latest command
    answeredIn = {},   -- command frame number -> first answer's frame number
    answerTo = {},     -- answer frame number -> command frame number
    resendOf = {},     -- command frame number -> the earlier identical one
    latestOf = {},     -- host address and port -> frame number of its latest command
    lateAnswer = {},   -- answer frame number -> true when the host had moved on
    staleAnswer = {},  -- answer frame number -> true when its sequence matched no waiting command
    modules = {},      -- MM address -> port -> { model = n, firmware = n }
  }
end
resetState()
frames_proto.init = resetState

local function moduleAt(mmAddress, port)
  local perMm = state.modules[mmAddress]
  return perMm and perMm[port] or {}
end

local function learn(mmAddress, port, key, value)
  state.modules[mmAddress] = state.modules[mmAddress] or {}
  local perMm = state.modules[mmAddress]
  perMm[port] = perMm[port] or {}
  if key == "model" and perMm[port].model ~= value then perMm[port] = {} end
  perMm[port][key] = value
end

---------------------------------------------------------------------------
-- Command datagrams

-- The port of a frame's first byte, and the sequence number carried there
-- (nil when none: an IOM port below 16, or the MM's 0xFF).
local function splitFirstByte(b)
  local seq = band(rshift(b, 4), 7)
  if band(b, 0x80) ~= 0 then
    return MM_PORT, (seq ~= 7) and seq or nil
  end
  return band(b, 0x0F), (seq ~= 0) and seq or nil
end

-- Parses a command datagram into frames and commands, without a tree.
local function parseCommand(tvb, mmAddress)
  local len = tvb:len()
  local parsed = { frames = {}, problems = {} }
  local offset = 0
  while offset < len do
    local frame = { offset = offset, commands = {} }
    local first = tvb(offset, 1):uint()
    if offset == 0 then
      frame.port, parsed.seq = splitFirstByte(first)
    else
      frame.port = first
    end
    if offset + 2 > len then
      parsed.problems[#parsed.problems + 1] = { offset, len - offset, "frame header cut short" }
      frame.length = len - offset
      parsed.frames[#parsed.frames + 1] = frame
      break
    end
    frame.length = tvb(offset + 1, 1):uint()
    if frame.length < 3 or offset + frame.length > len then
      parsed.problems[#parsed.problems + 1] = { offset, len - offset,
        string.format("frame length %d does not fit the datagram", frame.length) }
      frame.length = len - offset
      frame.bad = true
    end
    if frame.port ~= MM_PORT and frame.port > 15 then
      parsed.problems[#parsed.problems + 1] = { offset, 1, string.format("port %d is no IOM port", frame.port) }
    end
    local module = frame.port == MM_PORT and {} or moduleAt(mmAddress, frame.port)
    frame.model = module.model
    frame.firmware = module.firmware
    local opcodes = frame.port == MM_PORT and mm or models[module.model or -1]
    local at, stop = offset + 2, offset + frame.length
    local expectsResponse = false
    frame.responseBytes = 0
    while not frame.bad and at < stop do
      local opcode = tvb(at, 1):uint()
      local shape = (opcodes and opcodes[opcode]) or generic[opcode]
      if not shape then
        frame.rest = { at, stop - at, opcodes ~= nil }
        break
      end
      local argBytes = 0
      for _, it in ipairs(shape.args) do argBytes = argBytes + itemBytes(it, frame) end
      if at + 1 + argBytes > stop then
        parsed.problems[#parsed.problems + 1] = { at, stop - at, shape.name .. ": arguments cut short" }
        frame.rest = { at, stop - at, true }
        break
      end
      local responseBytes = 0
      if shape.resp then
        expectsResponse = true
        for _, it in ipairs(shape.resp) do responseBytes = responseBytes + itemBytes(it, frame) end
      end
      frame.commands[#frame.commands + 1] = { offset = at, opcode = opcode, shape = shape, argBytes = argBytes,
                                               responseBytes = responseBytes }
      frame.responseBytes = frame.responseBytes + responseBytes
      at = at + 1 + argBytes
    end
    if #frame.commands == 0 and not frame.rest and not frame.bad then
      parsed.problems[#parsed.problems + 1] = { offset, frame.length, "frame without commands" }
    end
    -- Without known commands the answer's size is unknown: it is taken as it comes.
    frame.expectsResponse = expectsResponse or frame.rest ~= nil
    parsed.frames[#parsed.frames + 1] = frame
    offset = offset + frame.length
  end
  return parsed
end

local function portText(port, model)
  if port == MM_PORT then return "MM" end
  return model and string.format("port %d (%d)", port, model) or string.format("port %d", port)
end

-- Adds the values of items at offset; returns the texts of the first few.
local function addItems(tree, tvb, offset, items, ctx)
  local texts = {}
  for _, it in ipairs(items) do
    local bytes, n = itemBytes(it, ctx)
    if it.kind == "bytes" then
      tree:add(F[it.key], tvb(offset, bytes))
      texts[#texts + 1] = it.label .. " " .. tostring(tvb(offset, bytes):bytes())
      offset = offset + bytes
    else
      local size = sizes[it.kind]
      for k = 0, n - 1 do
        local r = tvb(offset, size)
        local le = it.kind:sub(-2) == "le"
        local ti = le and tree:add_le(F[it.key], r) or tree:add(F[it.key], r)
        if n > 1 then ti:prepend_text(string.format("[%d] ", k)) end
        local v = le and (it.kind:sub(1, 1) == "i" and r:le_int() or r:le_uint()) or r:uint()
        local shown = it.kind:sub(1, 1) == "x" and string.format("0x%X", v) or tostring(v)
        if it.key == "firmware" then
          -- Major in the high byte, minor in the low byte: 0x0105 is 1.05.
          shown = string.format("%d.%02d", rshift(v, 8), band(v, 0xFF))
          ti:append_text(" (" .. shown .. ")")
        end
        if #texts < 3 then
          texts[#texts + 1] = (n > 1 and string.format("%s[%d]", it.label, k) or it.label) .. " " .. shown
        end
        offset = offset + size
      end
    end
  end
  return table.concat(texts, ", ")
end

-- "Read EEPROM x9, Get inputs": runs of one name counted.
local function runs(names)
  local out, last, count = {}, nil, 0
  local function flush()
    if last then out[#out + 1] = count > 1 and (last .. " x" .. count) or last end
  end
  for _, n in ipairs(names) do
    if n == last then count = count + 1 else flush(); last, count = n, 1 end
  end
  flush()
  return table.concat(out, ", ")
end

local function exchangeKey(hostAddress, hostPort, mmPort, seq)
  return table.concat({ tostring(hostAddress), hostPort, mmPort, seq or "-" }, "|")
end

local function hostKey(hostAddress, hostPort, mmPort)
  return table.concat({ tostring(hostAddress), hostPort, mmPort }, "|")
end

-- First pass: a command becomes the latest of its exchange; one with the
-- bytes of an unanswered earlier one is its resend.
local function rememberCommand(st, number, key, record)
  local earlier = st.pending[key]
  st.commands[number] = record
  if earlier and not st.answeredIn[earlier] and st.commands[earlier].bytes == record.bytes then
    st.resendOf[number] = st.resendOf[earlier] or earlier
  end
  st.pending[key] = number
  if record.host and st.latestOf then st.latestOf[record.host] = number end
end

-- First pass: an answer belongs to the latest command of its exchange.
-- An answer to a command that is no longer its host's latest came late; one
-- whose sequence bits match no command of the host is stale.
local function pairAnswer(st, number, key, host, seq)
  local command = st.pending[key]
  if command then
    st.answerTo[number] = command
    if not st.answeredIn[command] then st.answeredIn[command] = number end
    local latest = st.latestOf and st.latestOf[host]
    if latest and latest ~= command and not st.resendOf[latest] then st.lateAnswer[number] = true end
  elseif seq and st.latestOf and st.latestOf[host] then
    st.staleAnswer[number] = true
  end
end

local function dissectCommand(tvb, pinfo, tree)
  local mmAddress = tostring(pinfo.dst)
  local number = pinfo.number
  if not pinfo.visited then
    local parsed = parseCommand(tvb, mmAddress)
    parsed.bytes = tvb:bytes():tohex()
    parsed.mmAddress = mmAddress
    parsed.time = pinfo.abs_ts
    parsed.host = hostKey(pinfo.src, pinfo.src_port, pinfo.dst_port)
    rememberCommand(state, number, exchangeKey(pinfo.src, pinfo.src_port, pinfo.dst_port, parsed.seq), parsed)
  end
  local parsed = state.commands[number]
  local root = tree:add(frames_proto, tvb(), string.format("7700 command datagram, %d frame%s",
    #parsed.frames, #parsed.frames == 1 and "" or "s"))
  root:add(F["direction"], "command")
  if parsed.seq then root:add(F["sequence"], tvb(0, 1), parsed.seq):append_text(" (bits 4..6 of the first byte)") end
  local original = state.resendOf[number]
  if original then
    root:add(F["resend_of"], original)
    root:add_proto_expert_info(E.resend, "Resend of the command in frame " .. original)
  end
  if state.answeredIn[number] then root:add(F["response_in"], state.answeredIn[number]) end

  local summary = {}
  for index, frame in ipairs(parsed.frames) do
    local ft = root:add(F["frame"], tvb(frame.offset, frame.length))
    ft:set_text(string.format("Frame %d: %s, length %d", index, portText(frame.port, frame.model), frame.length))
    ft:add(F["port"], tvb(frame.offset, 1), frame.port)
    if frame.length >= 2 then ft:add(F["length"], tvb(frame.offset + 1, 1)) end
    if frame.model then ft:add(F["model"], frame.model):set_generated() end
    local names = {}
    for _, c in ipairs(frame.commands) do
      local ct = ft:add(F["command"], tvb(c.offset, 1 + c.argBytes), c.shape.name)
      ct:append_text(string.format(" (0x%02X)", c.opcode))
      ct:add(F["opcode"], tvb(c.offset, 1))
      if c.argBytes > 0 then
        local args = addItems(ct, tvb, c.offset + 1, c.shape.args, frame)
        ct:append_text(": " .. args)
      end
      if not c.shape.resp then ct:append_text(" (no response frame)") end
      names[#names + 1] = c.shape.name
    end
    if frame.rest then
      local at, n, modelKnown = frame.rest[1], frame.rest[2], frame.rest[3]
      if modelKnown then
        ft:add_tvb_expert_info(E.malformed, tvb(at, n), string.format("Opcode 0x%02X is not one of %s's",
          tvb(at, 1):uint(), portText(frame.port, frame.model)))
        ft:add(F["unmatched"], tvb(at, n))
      else
        ft:add(F["undecoded"], tvb(at, n))
        ft:add_tvb_expert_info(E.unknown_module, tvb(at, n), string.format(
          "No product-ID answer for %s seen yet: commands from opcode 0x%02X on shown as bytes",
          portText(frame.port), tvb(at, 1):uint()))
      end
      names[#names + 1] = "..."
    end
    summary[#summary + 1] = portText(frame.port, frame.model) .. " " .. runs(names)
  end
  for _, p in ipairs(parsed.problems) do
    root:add_tvb_expert_info(E.malformed, tvb(p[1], math.max(p[2], 0)), p[3])
  end
  pinfo.cols.info:set(string.format("Command%s: %s", parsed.seq and (" seq " .. parsed.seq) or "",
    table.concat(summary, "; ")))
end

---------------------------------------------------------------------------
-- Response datagrams

local function addStatus(tree, tvb, offset)
  local st = tree:add(F["status"], tvb(offset, 1))
  st:add(F["status.reset"], tvb(offset, 1))
  st:add(F["status.comm_error"], tvb(offset, 1))
  st:add(F["status.reserved"], tvb(offset, 1))
  st:add(F["status.model_flags"], tvb(offset, 1))
  return st, tvb(offset, 1):uint()
end

local function dissectResponse(tvb, pinfo, tree)
  local number = pinfo.number
  local len = tvb:len()
  local seq
  if len > 0 then
    local _
    _, seq = splitFirstByte(tvb(0, 1):uint())
  end
  if not pinfo.visited then
    pairAnswer(state, number, exchangeKey(pinfo.dst, pinfo.dst_port, pinfo.src_port, seq),
      hostKey(pinfo.dst, pinfo.dst_port, pinfo.src_port), seq)
  end
  local commandNumber = state.answerTo[number]
  local command = commandNumber and state.commands[commandNumber]
  local root = tree:add(frames_proto, tvb(), "7700 response datagram")
  root:add(F["direction"], "response")
  if seq then root:add(F["sequence"], tvb(0, 1), seq):append_text(" (bits 4..6 of the first byte)") end
  if command then
    root:add(F["response_to"], commandNumber)
    if command.time then
      root:add(F["response_time"], (pinfo.abs_ts - command.time) * 1000):set_generated()
    end
    local first = state.answeredIn[commandNumber]
    if first and first ~= number then
      root:add(F["duplicate_of"], first):set_generated()
      root:add_proto_expert_info(E.duplicate, "Duplicate answer: frame " .. commandNumber ..
        " was answered in frame " .. first)
    elseif state.lateAnswer[number] then
      root:add_proto_expert_info(E.late, "Late answer to frame " .. commandNumber ..
        ": the host had sent its next command")
    end
    if command.mmAddress ~= tostring(pinfo.src) then
      root:add_proto_expert_info(E.foreign, string.format("Sent to %s, answered from %s", command.mmAddress,
        tostring(pinfo.src)))
    end
  elseif state.staleAnswer[number] then
    root:add_proto_expert_info(E.stale)
  else
    root:add_proto_expert_info(E.unpaired)
  end

  -- The command's frames that expect an answer, in order.
  local expected = {}
  if command then
    for _, frame in ipairs(command.frames) do
      if frame.expectsResponse then expected[#expected + 1] = frame end
    end
  end

  local offset, index, summary, malformed = 0, 0, {}, false
  while offset < len do
    index = index + 1
    local want = expected[index]
    local first = tvb(offset, 1):uint()
    local port = first
    if offset == 0 then port = splitFirstByte(first) end
    if offset + 3 > len then
      local rt = root:add(F["unmatched"], tvb(offset, len - offset))
      rt:add_proto_expert_info(E.malformed, "Response frame header cut short")
      malformed = true
      break
    end
    local flen = tvb(offset + 1, 1):uint()
    local fits = flen >= 3 and offset + flen <= len
    local span = fits and flen or (len - offset)
    local ft = root:add(F["frame"], tvb(offset, span))
    ft:set_text(string.format("Frame %d: %s, length %d", index, portText(port, want and want.model), flen))
    ft:add(F["port"], tvb(offset, 1), port)
    ft:add(F["length"], tvb(offset + 1, 1))
    local st, status = addStatus(ft, tvb, offset + 2)
    ft:append_text(string.format(", status 0x%02X", status))
    if band(status, 0xDF) ~= 0 and port ~= MM_PORT then
      st:add_proto_expert_info(E.flags, string.format("%s reports status 0x%02X", portText(port), status))
    elseif band(status, 0x80) ~= 0 and port == MM_PORT then
      st:add_proto_expert_info(E.flags, "The MM reports its reset flag")
    end
    if want and want.model then ft:add(F["model"], want.model):set_generated() end
    local problem
    if not fits then
      problem = string.format("frame length %d does not fit the datagram's %d bytes", flen, len - offset)
    elseif not shape then
      problem = nil
    elseif not want then
      problem = "the command expects no further response frame"
    elseif want.port ~= port then
      problem = string.format("port %d answers where the command's frame %s expects one", port, portText(want.port))
    elseif not want.rest and flen ~= 3 + want.responseBytes and not (flen == 3 and status ~= 0) then
      problem = string.format("length %d, the command's frame expects %d", flen, 3 + want.responseBytes)
    end
    if not problem and want and flen == 3 and (want.responseBytes or 0) > 0 then
      -- A module that cannot answer (an empty port, a communication error)
      -- sends its status alone.
      ft:add_proto_expert_info(E.status_only, string.format("%s answers status 0x%02X without the %d data bytes",
        portText(port, want.model), status, want.responseBytes))
      summary[#summary + 1] = portText(port, want.model) .. string.format(" status 0x%02X only", status)
    elseif problem then
      malformed = true
      ft:add_proto_expert_info(command and E.mismatch or E.malformed, "Response " .. problem)
      if span > 3 then ft:add(F["unmatched"], tvb(offset + 3, span - 3)) end
      summary[#summary + 1] = portText(port) .. " malformed"
    elseif want then
      local at = offset + 3
      local names = {}
      for _, c in ipairs(want.commands) do
        if c.responseBytes > 0 and at + c.responseBytes > offset + flen then
          -- A frame of a module not known here may be shorter than its commands.
          ft:add(F["undecoded"], tvb(at, offset + flen - at))
          at = offset + flen
          break
        elseif c.responseBytes > 0 then
          local rt = ft:add(F["response"], tvb(at, c.responseBytes), c.shape.name)
          local values = addItems(rt, tvb, at, c.shape.resp, want)
          rt:append_text(": " .. values)
          names[#names + 1] = values
          at = at + c.responseBytes
          -- What the capture teaches about the modules.
          if not pinfo.visited and c.opcode == 0xF5 and want.port ~= MM_PORT then
            learn(command.mmAddress, want.port, "model", tvb(at - 2, 2):uint())
          elseif not pinfo.visited and c.opcode == 0xF6 and want.port ~= MM_PORT then
            learn(command.mmAddress, want.port, "firmware", tvb(at - 2, 2):uint())
          end
        elseif c.shape.resp then
          ft:add(F["response"], c.shape.name):set_text("Response to " .. c.shape.name .. ": none (status only)")
        end
      end
      if want.rest and at < offset + flen then
        ft:add(F[want.rest[3] and "unmatched" or "undecoded"], tvb(at, offset + flen - at))
        if not want.rest[3] then
          ft:add_proto_expert_info(E.unknown_module, "Answer of commands of a module not known from the capture")
        end
      end
      -- A compact Info column: long runs of answers (EEPROM bytes) as their ends and a count.
      if #names > 4 then names = { names[1], string.format("... %d more ...", #names - 2), names[#names] } end
      summary[#summary + 1] = portText(port, want.model) .. (#names > 0 and (" " .. table.concat(names, "; ")) or " ok")
    else
      if flen > 3 then ft:add(F["unmatched"], tvb(offset + 3, flen - 3)) end
      summary[#summary + 1] = portText(port)
    end
    offset = offset + span
  end
  if command and index < #expected and not malformed then
    root:add_proto_expert_info(E.mismatch, string.format("Response holds %d frames, the command expects %d",
      index, #expected))
    malformed = true
  end
  root:set_text(string.format("7700 response datagram, %d frame%s%s", index, index == 1 and "" or "s",
    command and (", answer to frame " .. commandNumber) or ""))
  pinfo.cols.info:set(string.format("Response%s%s: %s", seq and (" seq " .. seq) or "",
    malformed and " [malformed]" or "", len == 0 and "empty" or table.concat(summary, "; ")))
end

local function guarded(experts, fn)
  return function(tvb, pinfo, tree)
    local ok, err = pcall(fn, tvb, pinfo, tree)
    if not ok then tree:add_proto_expert_info(experts.fault, tostring(err)) end
  end
end

frames_proto.dissector = guarded(E, function(tvb, pinfo, tree)
  pinfo.cols.protocol:set("Q7700")
  if pinfo.dst_port == FRAME_PORT then
    dissectCommand(tvb, pinfo, tree)
  else
    dissectResponse(tvb, pinfo, tree)
  end
  return tvb:len()
end)

---------------------------------------------------------------------------
-- COM datagrams: byte 0 the opcode (command) or the status byte (answer),
-- with the sequence number in bits 4..6.

local comState
local function resetComState()
  comState = { commands = {}, pending = {}, answeredIn = {}, answerTo = {}, resendOf = {} }
end
resetComState()
com_proto.init = resetComState

local function addComStatus(tree, tvb)
  local st = tree:add(com.status, tvb(0, 1))
  for _, f in ipairs({ com.open, com.overrun, com.parity, com.framing, com.rejected }) do st:add(f, tvb(0, 1)) end
  st:add(com.sequence, tvb(0, 1))
  return st, tvb(0, 1):uint()
end

local function dissectComCommand(tvb, pinfo, root)
  local number = pinfo.number
  local len = tvb:len()
  local b = tvb(0, 1):uint()
  local opcode, seq = band(b, 0x0F), band(rshift(b, 4), 7)
  if not pinfo.visited then
    rememberCommand(comState, number, exchangeKey(pinfo.src, pinfo.src_port, pinfo.dst_port, seq),
      { opcode = opcode, bytes = tvb:bytes():tohex() })
  end
  local shape = comCommands[opcode]
  local name = shape and shape.name or string.format("Unknown opcode 0x%02X", opcode)
  local ct = root:add(com.command, tvb(0, len), name)
  ct:add(com.opcode, tvb(0, 1), opcode)
  ct:add(com.sequence, tvb(0, 1))
  if band(b, 0x80) ~= 0 or not shape then
    ct:add_proto_expert_info(comExperts.malformed, "No COM opcode")
  end
  local want = comArgBytes[opcode] or 0
  if opcode ~= 0x01 and len - 1 ~= want then
    ct:add_proto_expert_info(comExperts.malformed, string.format("%d argument bytes, %s takes %d", len - 1, name, want))
  elseif opcode == 0x00 then
    ct:add_le(com.divisor, tvb(1, 2))
    local mt = ct:add(com.mode, tvb(3, 1))
    for _, f in ipairs({ com.data_bits, com.stop_bits, com.parity_mode, com.xonxoff, com.physical }) do mt:add(f, tvb(3, 1)) end
    ct:add(com.leds, tvb(4, 1))
    local divisor = tvb(1, 2):le_uint()
    ct:append_text(divisor > 0 and string.format(": %d baud", math.floor(230400 / divisor)) or "")
  elseif opcode == 0x01 then
    ct:append_text(string.format(": %d bytes", len - 1))
    if len > 1 then ct:add(com.data, tvb(1, len - 1)) end
  elseif opcode == 0x02 then
    ct:add_le(com.count, tvb(1, 2)):prepend_text("Most bytes wanted: ")
    ct:append_text(string.format(": up to %d bytes", tvb(1, 2):le_uint()))
  elseif opcode == 0x0B then
    ct:add(com.break_char, tvb(1, 1))
  end
  local original = comState.resendOf[number]
  if original then
    root:add(com.resend_of, original)
    root:add_proto_expert_info(comExperts.resend, "Resend of the command in frame " .. original)
  end
  if comState.answeredIn[number] then root:add(com.response_in, comState.answeredIn[number]) end
  pinfo.cols.info:set(string.format("COM%d command seq %d: %s", pinfo.dst_port - FRAME_PORT, seq, name))
end

local function dissectComResponse(tvb, pinfo, root)
  local number = pinfo.number
  local len = tvb:len()
  local seq = band(rshift(tvb(0, 1):uint(), 4), 7)
  if not pinfo.visited then pairAnswer(comState, number, exchangeKey(pinfo.dst, pinfo.dst_port, pinfo.src_port, seq)) end
  local commandNumber = comState.answerTo[number]
  local command = commandNumber and comState.commands[commandNumber]
  local _, status = addComStatus(root, tvb)
  local name = command and comCommands[command.opcode] and comCommands[command.opcode].name
  if command then
    root:add(com.response_to, commandNumber)
  else
    root:add_proto_expert_info(comExperts.unpaired)
  end
  if band(status, 0x80) ~= 0 then root:add_proto_expert_info(comExperts.rejected) end
  local text = ""
  if command and command.opcode == 0x02 then
    if len > 1 then root:add(com.data, tvb(1, len - 1)) end
    text = string.format(", %d bytes received", len - 1)
  elseif command and (command.opcode == 0x07 or command.opcode == 0x08) and band(status, 0x80) == 0 then
    if len == 3 then
      root:add_le(com.count, tvb(1, 2))
      text = string.format(", count %d", tvb(1, 2):le_uint())
    else
      root:add_proto_expert_info(comExperts.malformed, string.format("%d bytes, a count answer has 3", len))
    end
  elseif len > 1 then
    root:add(com.data, tvb(1, len - 1))
    if command then
      root:add_proto_expert_info(comExperts.malformed, string.format("%d bytes after the status, %s answers none",
        len - 1, name or "the command"))
    end
  end
  pinfo.cols.info:set(string.format("COM%d answer seq %d%s: status 0x%02X%s", pinfo.src_port - FRAME_PORT, seq,
    name and (" to " .. name) or "", status, text))
end

com_proto.dissector = guarded(comExperts, function(tvb, pinfo, tree)
  pinfo.cols.protocol:set("Q7700 COM")
  local toMm = pinfo.dst_port >= FIRST_COM_PORT and pinfo.dst_port <= LAST_COM_PORT
  local root = tree:add(com_proto, tvb(), toMm and "7700 COM command datagram" or "7700 COM answer datagram")
  if tvb:len() == 0 then
    -- The MM answers no empty datagram and sends none.
    root:add_proto_expert_info(comExperts.malformed, "Empty COM datagram")
    pinfo.cols.info:set("COM: empty datagram")
  elseif toMm then dissectComCommand(tvb, pinfo, root) else dissectComResponse(tvb, pinfo, root) end
  return tvb:len()
end)

-- The UDP ports are preferences (Edit > Preferences > Protocols > Q7700):
-- an MM behind a port mapping answers on other ones.
frames_proto.prefs.frame_port = Pref.uint("Frame port", FRAME_PORT, "UDP port of the frame datagrams")
frames_proto.prefs.first_com_port = Pref.uint("First COM port", FIRST_COM_PORT,
  "UDP port of COM1; COM2..COM4 follow it")

local udp = DissectorTable.get("udp.port")
local function registerPorts()
  udp:remove(FRAME_PORT, frames_proto)
  for port = FIRST_COM_PORT, LAST_COM_PORT do udp:remove(port, com_proto) end
  FRAME_PORT = frames_proto.prefs.frame_port
  FIRST_COM_PORT = frames_proto.prefs.first_com_port
  LAST_COM_PORT = FIRST_COM_PORT + 3
  udp:add(FRAME_PORT, frames_proto)
  for port = FIRST_COM_PORT, LAST_COM_PORT do udp:add(port, com_proto) end
end
frames_proto.prefs_changed = registerPorts
udp:add(FRAME_PORT, frames_proto)
for port = FIRST_COM_PORT, LAST_COM_PORT do udp:add(port, com_proto) end
