-- txfile.lua: reads the capture files of the txfile radio gateway in Wireshark (4.0 and later).
--
-- Load it with   tshark -X lua_script:/usr/share/txfile/wireshark/txfile.lua -r day.pcapng
-- or copy it into the personal Lua plugin folder, ~/.local/lib/wireshark/plugins/.
-- With tshark, read in two passes (-2 -R frame) to see the links to later frames
-- ("Acknowledged in"); Wireshark makes them by itself.
--
-- A capture has one interface per base station (LINKTYPE_USER0): each packet is one frame as
-- the gateway's framer cut it, or a run of bytes the framer skipped, or (no bytes) a port
-- event in the packet's comment. One interface (LINKTYPE_USER1) is the host link: each packet
-- is one host record. docs/capture-format.md describes both; watch/capture_records.h is the
-- writer's side.
--
-- The analysis across frames (acknowledgements, resends, duplicates, multi-frame requests)
-- follows the gateway's own rules, so its counts equal the gateway's counters for a run.

local station = Proto("txfile", "txfile station link")
local host = Proto("txfile.host", "txfile host link")

---------------------------------------------------------------------------------------------
-- Station frames

local FRAME_START, FRAME_END = 0xFD, 0xFE
local MIN_FRAME = 15 -- a frame with a complete header: L = 13, no payload
local OWN_ADDRESS = 0
local KIND_DATA, KIND_ACK = 0x00, 0x01

local kind_names = { [0x00] = "data", [0x01] = "ack", [0x03] = "kind 03", [0x04] = "query 04",
                     [0x05] = "answer 05" }
local direction_names = { [1] = "inbound (from the station)", [2] = "outbound (to the station)" }

local T = {
  POWERON_REQ = 0x50, POWERON_REPLY = 0x51, REPLY_SHORT = 0x53, COMMON_REQ = 0x54, REPLY = 0x55,
  FILESTART_REQ = 0x56, FILESTART_CNF = 0x57, FILETRANSFER_REQ = 0x58, FILETRANSFER_CNF = 0x59,
  FILEEND_REQ = 0x5A, FILEEND_CNF = 0x5B, TEST_FRAME = 0x5C, TEST_CNF = 0x5D, TEST_REQ = 0x5E,
  TEST_ANSWER = 0x5F, APP_DATA_REQ = 0xD2, LINK_TEST_REQ = 0xD6,
}
local type_names = {
  [0x50] = "DCB_AP_POWERON_REQ", [0x51] = "POWERON_REPLY", [0x53] = "REPLY_SHORT",
  [0x54] = "DCB_AP_COMMON_REQ", [0x55] = "REPLY", [0x56] = "DCB_AP_FILESTART_REQ",
  [0x57] = "DCB_AP_FILESTART_CNF", [0x58] = "DCB_AP_FILETRANSFER_REQ",
  [0x59] = "DCB_AP_FILETRANSFER_CNF", [0x5A] = "DCB_AP_FILEEND_REQ", [0x5B] = "DCB_AP_FILEEND_CNF",
  [0x5C] = "TEST_FRAME", [0x5D] = "DCB_AP_TEST_CNF", [0x5E] = "DCB_AP_TEST_REQ",
  [0x5F] = "TEST_ANSWER", [0xD2] = "APP_RF_APP_DATA_REQ", [0xD6] = "AP_COM_TEST_REQ",
}
-- Table code: name, records per frame, record width.
local tables = {
  [1] = { "退菜理由表", 4, 22 }, [2] = { "菜品表", 1, 100 }, [3] = { "菜品类别表", 6, 12 },
  [4] = { "菜品套餐表", 4, 22 }, [5] = { "菜品套餐内容表", 3, 29 }, [6] = { "短信息表", 4, 22 },
  [7] = { "客户要求表", 4, 23 }, [8] = { "推荐菜品表", 4, 22 }, [9] = { "推荐菜品内容表", 3, 29 },
  [10] = { "版本信息", 1, 14 },
}
local table_names = {}
for code, t in pairs(tables) do table_names[code] = t[1] end

local F = {
  direction = ProtoField.uint8("txfile.direction", "Direction", base.DEC, direction_names),
  start = ProtoField.uint8("txfile.start", "Start", base.HEX),
  length = ProtoField.uint8("txfile.length", "Length", base.DEC),
  kind = ProtoField.uint8("txfile.kind", "Kind", base.HEX, kind_names),
  seq = ProtoField.uint8("txfile.seq", "Sequence number", base.HEX_DEC),
  dst = ProtoField.uint32("txfile.dst", "Destination", base.HEX),
  src = ProtoField.uint32("txfile.src", "Source", base.HEX),
  payload = ProtoField.bytes("txfile.payload", "Payload"),
  checksum = ProtoField.uint16("txfile.checksum", "Checksum", base.HEX),
  checksum_computed = ProtoField.uint16("txfile.checksum.computed", "Computed checksum", base.HEX),
  checksum_bad = ProtoField.bool("txfile.checksum.bad", "Checksum wrong"),
  short_frame = ProtoField.bool("txfile.short_frame", "Short frame"),
  short_body = ProtoField.bytes("txfile.short_body", "Bytes between length and end"),
  ["end"] = ProtoField.uint8("txfile.end", "End", base.HEX),
  skipped = ProtoField.bytes("txfile.skipped", "Bytes outside any frame"),
  port_event = ProtoField.string("txfile.port_event", "Port event"),

  ack_to = ProtoField.framenum("txfile.ack_to", "Acknowledges frame", base.NONE, frametype.ACK),
  ack_time = ProtoField.relative_time("txfile.ack_time", "Time to acknowledgement"),
  ack_in = ProtoField.framenum("txfile.ack_in", "Acknowledged in frame", base.NONE, frametype.ACK),
  resend = ProtoField.bool("txfile.resend", "Resend"),
  resend_of = ProtoField.framenum("txfile.resend_of", "Resend of frame", base.NONE,
                                  frametype.RETRANS_PREV),
  duplicate = ProtoField.bool("txfile.duplicate", "Duplicate"),
  duplicate_of = ProtoField.framenum("txfile.duplicate_of", "Duplicate of frame", base.NONE,
                                     frametype.DUP_ACK),
  request_first = ProtoField.framenum("txfile.request.first", "First frame of the request",
                                      base.NONE, frametype.REQUEST),
  request_frame = ProtoField.framenum("txfile.request.frame", "Frame of the request", base.NONE,
                                      frametype.REQUEST),
  request_complete = ProtoField.bool("txfile.request.complete", "Request complete"),

  msg_type = ProtoField.uint8("txfile.msg.type", "Message type", base.HEX, type_names),
  msg_counter = ProtoField.uint8("txfile.msg.counter", "Counter", base.DEC),
  msg_total = ProtoField.uint16("txfile.msg.frame_total", "Frame total", base.DEC),
  msg_number = ProtoField.uint16("txfile.msg.frame_number", "Frame number", base.DEC),
  msg_handset = ProtoField.uint8("txfile.msg.handset", "Handset number", base.DEC),
  msg_body = ProtoField.bytes("txfile.msg.body", "Body"),

  poweron_id = ProtoField.string("txfile.poweron.id", "Handset characters"),
  poweron_year = ProtoField.uint8("txfile.poweron.year", "Year (of the century)", base.DEC),
  poweron_month = ProtoField.uint8("txfile.poweron.month", "Month", base.DEC),
  poweron_day = ProtoField.uint8("txfile.poweron.day", "Day", base.DEC),
  poweron_hour = ProtoField.uint8("txfile.poweron.hour", "Hour", base.DEC),
  poweron_minute = ProtoField.uint8("txfile.poweron.minute", "Minute", base.DEC),
  poweron_second = ProtoField.uint8("txfile.poweron.second", "Second", base.DEC),
  poweron_hotel = ProtoField.string("txfile.poweron.hotel", "Hotel name"),
  poweron_version = ProtoField.string("txfile.poweron.version", "Version stamp"),
  poweron_answer = ProtoField.uint8("txfile.poweron.answer", "Answer flag", base.DEC),

  req_app = ProtoField.uint8("txfile.req.app", "AppID", base.DEC,
                             { [1] = "login", [8] = "order" }),
  req_page = ProtoField.uint8("txfile.req.page", "PageID", base.DEC),
  req_page_request = ProtoField.uint8("txfile.req.page_request", "Page request flag", base.DEC),
  req_data = ProtoField.bytes("txfile.req.data", "Request data"),
  req_order_id = ProtoField.string("txfile.req.order_id", "Order identifier"),

  reply_app = ProtoField.uint8("txfile.reply.app", "AppID", base.DEC),
  reply_pages = ProtoField.uint8("txfile.reply.pages", "Total pages", base.DEC),
  reply_page = ProtoField.uint8("txfile.reply.page", "Page", base.DEC),
  reply_line = ProtoField.string("txfile.reply.line", "Display line"),

  dl_table = ProtoField.uint8("txfile.dl.table", "Table code", base.DEC, table_names),
  dl_records = ProtoField.uint8("txfile.dl.records", "Records", base.DEC),
  dl_record = ProtoField.string("txfile.dl.record", "Record"),
  dl_status = ProtoField.uint8("txfile.dl.status", "Status (0 refused, else accepted)", base.DEC),

  test_seq = ProtoField.uint16("txfile.test.seq", "Test sequence number", base.DEC),
  test_word = ProtoField.uint16("txfile.test.word", "Word", base.HEX_DEC),
  test_value_a = ProtoField.uint16("txfile.test.value_a", "Value A", base.HEX_DEC),
  test_value_b = ProtoField.uint16("txfile.test.value_b", "Value B", base.HEX_DEC),
  test_body = ProtoField.bytes("txfile.test.body", "Test body"),
}
-- The values of a table of fields or expert infos, as Proto.fields and Proto.experts take them.
local function values(t)
  local list = {}
  for _, v in pairs(t) do list[#list + 1] = v end
  return list
end
station.fields = values(F)

-- A dissector whose own errors show as an expert info `fault` on the packet, never as a Lua
-- error that ends the packet's dissection.
local function guarded(proto, dissect, fault)
  return function(buf, pinfo, tree)
    local ok, err = pcall(dissect, buf, pinfo, tree)
    if not ok then
      tree:add(proto, buf()):add_proto_expert_info(fault, "txfile.lua: " .. tostring(err))
    end
    return buf:len()
  end
end

local E = {
  checksum = ProtoExpert.new("txfile.checksum.bad.expert", "Checksum wrong",
                             expert.group.CHECKSUM, expert.severity.ERROR),
  short_frame = ProtoExpert.new("txfile.short_frame.expert",
                                "Short frame: fewer than 15 bytes, no complete header",
                                expert.group.MALFORMED, expert.severity.WARN),
  skipped = ProtoExpert.new("txfile.skipped.expert", "Bytes the framer skipped",
                            expert.group.PROTOCOL, expert.severity.NOTE),
  port_event = ProtoExpert.new("txfile.port_event.expert", "Port event",
                               expert.group.COMMENTS_GROUP, expert.severity.WARN),
  resend = ProtoExpert.new("txfile.resend.expert", "Resend", expert.group.SEQUENCE,
                           expert.severity.NOTE),
  duplicate = ProtoExpert.new("txfile.duplicate.expert", "Duplicate (acknowledged, not handled)",
                              expert.group.SEQUENCE, expert.severity.NOTE),
  truncated = ProtoExpert.new("txfile.msg.truncated", "Message shorter than its type's fields",
                              expert.group.MALFORMED, expert.severity.WARN),
  drops = ProtoExpert.new("txfile.drops", "The capture lost packets before this one",
                          expert.group.SEQUENCE, expert.severity.WARN),
  fault = ProtoExpert.new("txfile.fault", "txfile.lua could not dissect this packet",
                          expert.group.MALFORMED, expert.severity.ERROR),
}
station.experts = values(E)

local field_interface = Field.new("frame.interface_id")
local field_time = Field.new("frame.time_epoch")
local field_comment = Field.new("frame.comment")
local field_drops = Field.new("frame.drop_count")

local function value_of(field)
  local info = field()
  if info then return info.value end
  return nil
end

-- 1 inbound, 2 outbound (epb_flags), 0 not known.
local function direction_of(pinfo)
  if pinfo.p2p_dir == P2P_DIR_RECV then return 1 end
  if pinfo.p2p_dir == P2P_DIR_SENT then return 2 end
  return 0
end

local function hex8(v) return string.format("%08X", v) end

---------------------------------------------------------------------------------------------
-- Analysis across frames. Made on the first pass, in file order, and kept per frame number.

local DUPLICATE_FILTER_ENTRIES = 80
local DUPLICATE_FILTER_LIFE = 10 -- seconds after the last frame that refreshed an entry

local state

local function new_state()
  local filter = {}
  for i = 1, DUPLICATE_FILTER_ENTRIES do filter[i] = { in_use = false } end
  return {
    frames = {},      -- frame number -> what the analysis found
    last_out = {},    -- interface -> last outbound data frame { dst, seq, first, sent = {...} }
    unacked_in = {},  -- interface -> "src/seq" -> last inbound data frame not yet acknowledged
    filter = filter,  -- the gateway's duplicate filter, shared by all stations
    requests = {},    -- handset number -> the multi-frame request being collected
  }
end
state = new_state()

function station.init()
  state = new_state()
end

local function analysis(number)
  local a = state.frames[number]
  if not a then
    a = {}
    state.frames[number] = a
  end
  return a
end

-- The gateway's filter: true when (source, sequence) repeats the last frame that source sent;
-- otherwise the sequence number is remembered (a new source takes the last free entry, or entry
-- 1 when all are in use). Entries not refreshed for DUPLICATE_FILTER_LIFE seconds are free.
local function filter_repeats(source, sequence, now, number)
  local last_free = 1
  for i, e in ipairs(state.filter) do
    if e.in_use and now - e.refreshed >= DUPLICATE_FILTER_LIFE then e.in_use = false end
    if not e.in_use then
      last_free = i
    elseif e.source == source then
      e.refreshed = now
      if e.sequence == sequence then return true, e.frame end
      e.sequence, e.frame = sequence, number
      -- Entries after this one age only when they are next walked: the gateway frees them on
      -- its own timer, so a later walk finds them free all the same.
      return false
    end
  end
  state.filter[last_free] = { in_use = true, source = source, sequence = sequence,
                              refreshed = now, frame = number }
  return false
end

-- A DCB_AP_COMMON_REQ the gateway handles (not a page request): the frames of one request are
-- collected per handset as the gateway does: frame 1 starts a request, the next number adds to
-- it, another frame total drops it, any other frame is ignored.
local function collect_request(frame)
  local h, total, number = frame.handset, frame.frame_total, frame.frame_number
  local r = state.requests[h]
  if r and r.collecting then
    if r.total == total then
      if r.next == number then
        r.frames[#r.frames + 1] = frame.number
        r.next = number + 1
        analysis(frame.number).request = r
      end
    else
      r.collecting = false
    end
  end
  if number == 1 then
    r = { total = total, next = 2, frames = { frame.number }, collecting = true }
    state.requests[h] = r
    analysis(frame.number).request = r
  end
  if r and r.collecting and r.next == r.total + 1 then
    r.complete = true
    r.collecting = false
  end
end

-- What the gateway does with an inbound data frame it has acknowledged: the filter, then the
-- handset protocol.
local function deliver(frame, now)
  local repeated, original = filter_repeats(frame.src, frame.seq, now, frame.number)
  if repeated then
    local a = analysis(frame.number)
    a.duplicate = true
    a.duplicate_of = original
    return
  end
  if frame.type == T.COMMON_REQ and frame.page_request == 0 and frame.frame_number then
    collect_request(frame)
  end
end

local function analyse(frame, interface, direction, now_ns, now)
  if frame.kind == KIND_DATA and direction == 2 then
    -- One frame at a time per station until acknowledged: the same destination and sequence
    -- number as the previous data frame is a resend of it.
    local last = state.last_out[interface]
    if last and last.dst == frame.dst and last.seq == frame.seq then
      analysis(frame.number).resend_of = last.first
      last.sent[#last.sent + 1] = frame.number
      last.time = now_ns
    else
      state.last_out[interface] = { dst = frame.dst, seq = frame.seq, first = frame.number,
                                    sent = { frame.number }, time = now_ns }
    end
  elseif frame.kind == KIND_DATA and direction == 1 then
    if frame.dst == OWN_ADDRESS and frame.checksum_ok then
      local pending = state.unacked_in[interface] or {}
      state.unacked_in[interface] = pending
      pending[frame.src .. "/" .. frame.seq] = { frame = frame, time = now_ns }
    end
  elseif frame.kind == KIND_ACK and direction == 1 then
    -- Only the frame in flight on this station can be acknowledged.
    local last = state.last_out[interface]
    if frame.checksum_ok and frame.dst == OWN_ADDRESS and last and not last.acked
        and last.dst == frame.src and last.seq == frame.seq then
      last.acked = true
      local a = analysis(frame.number)
      a.ack_to = last.sent[#last.sent]
      a.ack_time = now_ns - last.time
      for _, sent in ipairs(last.sent) do analysis(sent).ack_in = frame.number end
    end
  elseif frame.kind == KIND_ACK and direction == 2 then
    local pending = state.unacked_in[interface]
    local key = frame.dst .. "/" .. frame.seq
    local data = pending and pending[key]
    if data then
      pending[key] = nil
      local a = analysis(frame.number)
      a.ack_to = data.frame.number
      a.ack_time = now_ns - data.time
      analysis(data.frame.number).ack_in = frame.number
      deliver(data.frame, now)
    end
  end
end

---------------------------------------------------------------------------------------------
-- Handset messages

-- The payload as a reader that never reads past its end: at(offset, length) is the range, or
-- nil (and the message is marked truncated once) when the payload is shorter.
local function payload_reader(buf, offset, length, tree)
  local reader = { length = length }
  function reader.at(at, n)
    if n == nil then n = length - at end
    if at >= 0 and n > 0 and at + n <= length then return buf(offset + at, n) end
    if n > 0 and not reader.truncated then
      reader.truncated = true
      tree:add_proto_expert_info(E.truncated)
    end
    return nil
  end
  function reader.rest(at)
    if at < length then return buf(offset + at, length - at) end
    return nil
  end
  return reader
end

local function add_gbk(tree, field, range)
  if range then return tree:add_packet_field(field, range, ENC_GB18030) end
end

local function add_if(tree, field, range)
  if range then return tree:add(field, range) end
end

local body_decoders = {}

body_decoders[T.POWERON_REQ] = function(m, tree)
  add_if(tree, F.poweron_id, m.at(7, 10))
end

body_decoders[T.POWERON_REPLY] = function(m, tree)
  local fields = { F.poweron_year, F.poweron_month, F.poweron_day, F.poweron_hour,
                   F.poweron_minute, F.poweron_second }
  for i, field in ipairs(fields) do add_if(tree, field, m.at(6 + i, 1)) end
  add_gbk(tree, F.poweron_hotel, m.at(13, 20))
  add_if(tree, F.poweron_version, m.at(33, 14))
  add_if(tree, F.poweron_answer, m.at(47, 1))
end

body_decoders[T.COMMON_REQ] = function(m, tree, frame)
  add_if(tree, F.req_app, m.at(7, 1))
  add_if(tree, F.req_page, m.at(8, 1))
  add_if(tree, F.req_page_request, m.at(9, 1))
  local data = m.rest(10)
  if data and frame.page_request == 0 then
    tree:add(F.req_data, data)
    if frame.app == 8 and frame.frame_number == 1 and data:len() >= 15 then
      tree:add(F.req_order_id, data(7, 8))
    end
  end
end

local function add_page_text(tree, range)
  if not range then return end
  local at = 0
  while at < range:len() do
    local n = math.min(20, range:len() - at)
    add_gbk(tree, F.reply_line, range(at, n))
    at = at + n
  end
end

body_decoders[T.REPLY] = function(m, tree)
  add_if(tree, F.reply_app, m.at(7, 1))
  add_if(tree, F.reply_pages, m.at(8, 1))
  add_if(tree, F.reply_page, m.at(9, 1))
  add_page_text(tree, m.rest(10))
end

body_decoders[T.REPLY_SHORT] = function(m, tree)
  add_page_text(tree, m.rest(7))
end

body_decoders[T.FILESTART_REQ] = function(m, tree)
  local codes = m.rest(7)
  if codes then
    for i = 0, codes:len() - 1 do tree:add(F.dl_table, codes(i, 1)) end
  end
end

body_decoders[T.FILETRANSFER_REQ] = function(m, tree)
  local code = m.at(7, 1)
  add_if(tree, F.dl_table, code)
  add_if(tree, F.dl_records, m.at(8, 1))
  local records = m.rest(9)
  if not (code and records) then return end
  local t = tables[code:uint()]
  local width = t and t[3] or records:len()
  local at = 0
  while at < records:len() do
    local n = math.min(width, records:len() - at)
    add_gbk(tree, F.dl_record, records(at, n))
    at = at + n
  end
end

body_decoders[T.FILETRANSFER_CNF] = function(m, tree)
  add_if(tree, F.dl_table, m.at(7, 1))
  add_if(tree, F.dl_status, m.at(8, 1))
end

body_decoders[T.TEST_FRAME] = function(m, tree)
  add_if(tree, F.test_seq, m.at(4, 2))
  for i = 0, 9 do add_if(tree, F.test_word, m.at(7 + 2 * i, 2)) end
end

body_decoders[T.TEST_CNF] = function(m, tree)
  add_if(tree, F.test_seq, m.at(4, 2))
end

local function test_exchange(m, tree)
  add_if(tree, F.test_value_a, m.at(2, 2))
  add_if(tree, F.test_value_b, m.at(4, 2))
  add_if(tree, F.test_body, m.rest(7))
end
body_decoders[T.TEST_REQ] = test_exchange
body_decoders[T.TEST_ANSWER] = test_exchange

body_decoders[T.APP_DATA_REQ] = function(m, tree)
  add_if(tree, F.msg_body, m.rest(7))
end

-- Decodes one handset message; fills frame.type, .handset, .frame_total, .frame_number and,
-- for a DCB_AP_COMMON_REQ, .app and .page_request. Returns a short text for the Info column.
local function dissect_message(buf, offset, length, frame, tree)
  local item = tree:add(buf(offset, length), "Handset message")
  local m = payload_reader(buf, offset, length, item)
  local type_range = m.at(0, 1)
  item:add(F.msg_type, type_range)
  local msg_type = type_range:uint()
  frame.type = msg_type
  local name = type_names[msg_type] or string.format("message 0x%02X", msg_type)
  item:set_text("Handset message: " .. name)

  if msg_type == T.LINK_TEST_REQ then
    -- No common head: ten 16-bit words follow the type.
    for i = 0, 9 do add_if(item, F.test_word, m.at(1 + 2 * i, 2)) end
    return name
  end

  add_if(item, F.msg_counter, m.at(1, 1))
  local total, number, handset = m.at(2, 2), m.at(4, 2), m.at(6, 1)
  add_if(item, F.msg_total, total)
  add_if(item, F.msg_number, number)
  if handset then
    frame.handset = handset:uint()
    item:add(F.msg_handset, handset):set_text(string.format("Handset number: %03d", frame.handset))
  end
  if total and number then
    frame.frame_total, frame.frame_number = total:uint(), number:uint()
  end
  if msg_type == T.COMMON_REQ then
    local app, flag = m.rest(7), m.rest(9)
    frame.app = app and app(0, 1):uint()
    frame.page_request = flag and flag(0, 1):uint()
  end

  local decode = body_decoders[msg_type]
  if decode then
    decode(m, item, frame)
  else
    add_if(item, F.msg_body, m.rest(7))
  end

  local text = name
  if frame.handset then text = text .. string.format(" handset %03d", frame.handset) end
  -- Only requests and table frames count frames; test messages carry other values there.
  if (msg_type == T.COMMON_REQ or msg_type == T.FILETRANSFER_REQ) and frame.frame_total
      and frame.frame_total > 1 then
    text = text .. string.format(" frame %d/%d", frame.frame_number, frame.frame_total)
  end
  return text
end

---------------------------------------------------------------------------------------------
-- Station packets

local function frame_shaped(buf)
  local n = buf:len()
  return n >= 3 and buf(0, 1):uint() == FRAME_START and buf(1, 1):uint() + 2 == n
      and buf(n - 1, 1):uint() == FRAME_END
end

local function add_generated(tree, field, value)
  if value ~= nil then tree:add(field, value):set_generated() end
end

local function show_analysis(tree, a)
  if not a then return "" end
  local notes = ""
  add_generated(tree, F.ack_to, a.ack_to)
  add_generated(tree, F.ack_time, a.ack_time)
  add_generated(tree, F.ack_in, a.ack_in)
  if a.resend_of then
    local item = tree:add(F.resend, true)
    item:set_generated()
    item:add_proto_expert_info(E.resend)
    add_generated(tree, F.resend_of, a.resend_of)
    notes = notes .. " [resend]"
  end
  if a.duplicate then
    local item = tree:add(F.duplicate, true)
    item:set_generated()
    item:add_proto_expert_info(E.duplicate)
    add_generated(tree, F.duplicate_of, a.duplicate_of)
    notes = notes .. " [duplicate]"
  end
  local r = a.request
  if r and r.total > 1 then
    add_generated(tree, F.request_first, r.frames[1])
    for _, number in ipairs(r.frames) do add_generated(tree, F.request_frame, number) end
    add_generated(tree, F.request_complete, r.complete == true)
  end
  return notes
end

local function dissect_frame(buf, pinfo, tree, direction)
  local n = buf:len()
  local frame = { number = pinfo.number }
  tree:add(F.start, buf(0, 1))
  tree:add(F.length, buf(1, 1))
  if n < MIN_FRAME then
    tree:add(F.short_frame, true):set_generated()
    tree:add_proto_expert_info(E.short_frame)
    if n > 3 then tree:add(F.short_body, buf(2, n - 3)) end
    tree:add(F["end"], buf(n - 1, 1))
    return "short frame", nil
  end

  frame.kind = buf(2, 1):uint()
  frame.seq = buf(3, 1):uint()
  frame.dst = buf(4, 4):uint()
  frame.src = buf(8, 4):uint()
  tree:add(F.kind, buf(2, 1))
  tree:add(F.seq, buf(3, 1))
  tree:add(F.dst, buf(4, 4))
  tree:add(F.src, buf(8, 4))
  pinfo.cols.src = hex8(frame.src)
  pinfo.cols.dst = hex8(frame.dst)

  local bytes = buf:bytes()
  local sum = 0
  for i = 0, n - 4 do sum = sum + bytes:get_index(i) end
  local carried = buf(n - 3, 2):uint()
  frame.checksum_ok = sum == carried

  local message = ""
  local payload_length = n - MIN_FRAME
  if payload_length > 0 then
    local payload = tree:add(F.payload, buf(12, payload_length))
    if frame.kind == KIND_DATA then
      message = " " .. dissect_message(buf, 12, payload_length, frame, payload)
    end
  end

  local checksum = tree:add(F.checksum, buf(n - 3, 2))
  if not frame.checksum_ok then
    checksum:append_text(string.format(" [wrong: the bytes sum to 0x%04X]", sum))
    add_generated(checksum, F.checksum_computed, sum)
    add_generated(checksum, F.checksum_bad, true)
    checksum:add_proto_expert_info(E.checksum)
  end
  tree:add(F["end"], buf(n - 1, 1))

  local text = string.format("%s seq %d %s → %s%s", kind_names[frame.kind] or
                             string.format("kind %02X", frame.kind), frame.seq, hex8(frame.src),
                             hex8(frame.dst), message)
  if not frame.checksum_ok then text = text .. " [checksum wrong]" end
  if n >= MIN_FRAME then return text, frame end
end

local function dissect_station(buf, pinfo, tree)
  pinfo.cols.protocol = "txfile"
  local n = buf:len()
  local t = tree:add(station, buf())
  local direction = direction_of(pinfo)
  if direction ~= 0 then t:add(F.direction, direction):set_generated() end
  local arrow = ({ [1] = "in  ", [2] = "out " })[direction] or ""

  local drops = value_of(field_drops)
  if drops and tonumber(tostring(drops)) ~= 0 then
    t:add_proto_expert_info(E.drops, "The capture lost " .. tostring(drops) .. " packets before this one")
  end

  if n == 0 then
    local comment = value_of(field_comment) or ""
    t:add(F.port_event, comment):set_generated()
    t:add_proto_expert_info(E.port_event, "Port event: " .. comment)
    pinfo.cols.info = arrow .. "port event: " .. comment
    return
  end

  if not frame_shaped(buf) then
    t:add(F.skipped, buf())
    t:add_proto_expert_info(E.skipped)
    pinfo.cols.info = arrow .. string.format("%d bytes outside any frame", n)
    return
  end

  local text, frame = dissect_frame(buf, pinfo, t, direction)
  if frame and not pinfo.visited then
    analyse(frame, value_of(field_interface) or 0, direction, value_of(field_time),
            pinfo.abs_ts)
  end
  local notes = show_analysis(t, state.frames[pinfo.number])
  pinfo.cols.info = arrow .. text .. notes
end

station.dissector = guarded(station, dissect_station, E.fault)

---------------------------------------------------------------------------------------------
-- Host records: u8 kind, u8 0, u16 name length N, N bytes name, i32 error, then by kind;
-- numbers big-endian.

local RECORD_KIND = {
  REQUEST = 1, POSTED = 2, RECEIVED = 3, REPLY = 4, LOGIN_REQUEST = 5, LOGIN_ANSWER = 6,
  STARTUP_FILE = 7, TABLE_FILE = 8, REFUSED = 9,
}
local record_names = {
  [1] = "request file written", [2] = "message 0x500 posted to the host",
  [3] = "message 0x500 received from the host", [4] = "reply file read",
  [5] = "login request written", [6] = "login answer read", [7] = "start-up file",
  [8] = "table file", [9] = "datagram not taken",
}
local refusal_names = {
  [1] = "wrong size", [2] = "other message number", [3] = "lParam no exchange uses",
  [4] = "other user",
}
local errno_names = {
  [0] = "ok", [1] = "EPERM", [2] = "ENOENT", [5] = "EIO", [11] = "EAGAIN", [12] = "ENOMEM",
  [13] = "EACCES", [17] = "EEXIST", [20] = "ENOTDIR", [21] = "EISDIR", [24] = "EMFILE",
  [27] = "EFBIG", [28] = "ENOSPC", [30] = "EROFS", [36] = "ENAMETOOLONG",
  [111] = "ECONNREFUSED", [122] = "EDQUOT",
}

local H = {
  kind = ProtoField.uint8("txfile.host.kind", "Record kind", base.DEC, record_names),
  reserved = ProtoField.uint8("txfile.host.reserved", "Reserved", base.HEX),
  name_length = ProtoField.uint16("txfile.host.name_length", "Name length", base.DEC),
  name = ProtoField.string("txfile.host.name", "File name"),
  error = ProtoField.int32("txfile.host.error", "Error", base.DEC, errno_names),
  lparam = ProtoField.int64("txfile.host.lparam", "lParam", base.DEC),
  meaning = ProtoField.string("txfile.host.lparam_meaning", "Meaning"),
  content = ProtoField.bytes("txfile.host.content", "File content"),
  text = ProtoField.string("txfile.host.text", "Text"),
  line = ProtoField.string("txfile.host.line", "Line"),
  reason = ProtoField.int32("txfile.host.reason", "Reason", base.DEC, refusal_names),
  datagram = ProtoField.bytes("txfile.host.datagram", "Datagram"),
  dg_message = ProtoField.uint32("txfile.host.datagram.message", "Message", base.HEX),
  dg_wparam = ProtoField.uint64("txfile.host.datagram.wparam", "wParam", base.DEC),
  dg_lparam = ProtoField.int64("txfile.host.datagram.lparam", "lParam", base.DEC),
}
host.fields = values(H)

local HE = {
  truncated = ProtoExpert.new("txfile.host.truncated", "Record truncated",
                              expert.group.MALFORMED, expert.severity.ERROR),
  unknown = ProtoExpert.new("txfile.host.unknown_kind", "Unknown record kind",
                            expert.group.MALFORMED, expert.severity.ERROR),
  failed = ProtoExpert.new("txfile.host.failed", "The operation failed",
                           expert.group.RESPONSE_CODE, expert.severity.WARN),
  fault = ProtoExpert.new("txfile.host.fault", "txfile.lua could not dissect this record",
                          expert.group.MALFORMED, expert.severity.ERROR),
}
host.experts = values(HE)

local function lparam_meaning(kind, value)
  if value >= 1 and value <= 8 then
    return string.format("exchange number %d (station slot %d)", value, value - 1)
  end
  if value == 10 then return "login" end
  if value == 11 then return "tables refresh" end
  if kind == RECORD_KIND.POSTED then return "window handle announced" end
  return "no exchange uses it"
end

-- The file's text, decoded from GBK, whole and line by line.
local function add_text(tree, range)
  tree:add(H.content, range)
  local text = tree:add_packet_field(H.text, range, ENC_GB18030)
  local bytes = range:bytes()
  local start = 0
  for i = 0, bytes:len() - 1 do
    if bytes:get_index(i) == 0x0A or i == bytes:len() - 1 then
      local stop = i + 1
      local shown = stop
      if bytes:get_index(i) == 0x0A then
        shown = i
        if shown > start and bytes:get_index(shown - 1) == 0x0D then shown = shown - 1 end
      end
      if shown > start then
        text:add_packet_field(H.line, range(start, shown - start), ENC_GB18030)
      else
        text:add(H.line, range(start, stop - start), "")
      end
      start = stop
    end
  end
end

local function dissect_host(buf, pinfo, tree)
  pinfo.cols.protocol = "txfile host"
  local n = buf:len()
  local t = tree:add(host, buf())
  local function truncated()
    t:add_proto_expert_info(HE.truncated)
    pinfo.cols.info = "truncated record"
  end
  if n < 4 then
    if n >= 1 then t:add(H.kind, buf(0, 1)) end
    return truncated()
  end
  local kind = buf(0, 1):uint()
  t:add(H.kind, buf(0, 1))
  t:add(H.reserved, buf(1, 1))
  t:add(H.name_length, buf(2, 2))
  local name_length = buf(2, 2):uint()
  if not record_names[kind] then
    t:add_proto_expert_info(HE.unknown)
    pinfo.cols.info = string.format("unknown record kind %d", kind)
    return
  end
  local info = record_names[kind]
  if 4 + name_length > n then return truncated() end
  local name = ""
  if name_length > 0 then
    name = buf(4, name_length):string(ENC_UTF_8)
    t:add(H.name, buf(4, name_length), name)
    info = info .. " " .. name
  end
  local at = 4 + name_length
  if at + 4 > n then return truncated() end
  local error_range = buf(at, 4)
  t:add(H.error, error_range)
  local error = error_range:int()
  if error ~= 0 then
    local what = (errno_names[error] or "errno") .. " (" .. error .. ")"
    t:add_proto_expert_info(HE.failed, "Failed: " .. what)
    info = info .. " failed: " .. what
  end
  at = at + 4

  if kind == RECORD_KIND.POSTED or kind == RECORD_KIND.RECEIVED then
    if at + 8 > n then return truncated() end
    local range = buf(at, 8)
    t:add(H.lparam, range)
    local value = tonumber(tostring(range:int64()))
    local meaning = lparam_meaning(kind, value)
    t:add(H.meaning, meaning):set_generated()
    info = info .. string.format(" lParam %s (%s)", tostring(range:int64()), meaning)
  elseif kind == RECORD_KIND.REFUSED then
    if at + 4 > n then return truncated() end
    t:add(H.reason, buf(at, 4))
    info = info .. ": " .. (refusal_names[buf(at, 4):int()] or "reason " .. buf(at, 4):int())
    at = at + 4
    if at < n then
      local datagram = t:add(H.datagram, buf(at, n - at))
      if n - at == 24 then
        datagram:add_le(H.dg_message, buf(at, 4))
        datagram:add_le(H.dg_wparam, buf(at + 8, 8))
        datagram:add_le(H.dg_lparam, buf(at + 16, 8))
      end
    end
  elseif at < n then
    add_text(t, buf(at, n - at))
    info = info .. string.format(", %d bytes", n - at)
  else
    info = info .. ", empty"
  end
  pinfo.cols.info = info
end

host.dissector = guarded(host, dissect_host, HE.fault)

local encapsulations = DissectorTable.get("wtap_encap")
encapsulations:add(wtap_encaps.USER0, station)
encapsulations:add(wtap_encaps.USER1, host)
