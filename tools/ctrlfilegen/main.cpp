// ctrlfilegen: writes the control file "CtrlFile.ini" from data/devices/CtrlFile.desc.
//
//   ctrlfilegen <description> <output file>
//
// Every device type of the compiled-in table gets one record under its own name; the keys
// a type shows get their template from the device's protocol, or the protocol's placeholder.
// Keys whose handlers send nothing (TURBO, PTZ, R.E.T.R., ACTION/PRESET) get no template.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "session/DeviceTypes.h"

namespace {

// Filled by ReadDescription from the "SECTION = template" lines after a "protocol NAME" line; a
// key with no template of its own falls back to placeholder in Generate, and an empty placeholder
// leaves that key out.
struct Protocol {
  std::map<std::string, std::string> templates;  // section (no brackets) -> template text
  std::string placeholder;
};

// One "device" line of the description; params holds (digit 0-9, byte) pairs from "param D=HH", so
// each index fits Generate's ten-slot table.
struct Device {
  std::string name;
  std::string protocol;
  int addr = 0;
  int display = 0;
  std::vector<std::pair<int, int>> params;
};

struct Description {
  std::map<std::string, Protocol> protocols;
  std::vector<Device> devices;
};

// The message carries the description line; main catches it, prints it and exits with 1.
[[noreturn]] void Fail(int lineNo, const std::string& what) {
  throw std::runtime_error("line " + std::to_string(lineNo) + ": " + what);
}

// An all-blank line gives "", which ReadDescription skips.
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Accepts one or two hex digits, so results stay within 0..255; "1G" fails because strtol stops
// before the end.
int ParseHex(const std::string& t, int lineNo) {
  if (t.empty() || t.size() > 2) Fail(lineNo, "bad byte '" + t + "'");
  char* end = nullptr;
  const long v = std::strtol(t.c_str(), &end, 16);
  if (*end != 0) Fail(lineNo, "bad byte '" + t + "'");
  return static_cast<int>(v);
}

// Example: `device "Dome" protocol P addr 1F param 3=0A` gives addr 31 and params {(3, 10)}. Any
// other non-comment line needs an open protocol and an '='.
Description ReadDescription(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  Description d;
  Protocol* current = nullptr;
  std::string raw;
  int lineNo = 0;
  while (std::getline(in, raw)) {
    ++lineNo;
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("protocol ", 0) == 0) {
      // operator[] creates the protocol, or reopens it if the name was seen before, so later lines
      // add to the same entry.
      current = &d.protocols[Trim(line.substr(9))];
      continue;
    }
    if (line.rfind("device ", 0) == 0) {
      const auto q1 = line.find('"');
      const auto q2 = line.find('"', q1 + 1);
      if (q1 == std::string::npos || q2 == std::string::npos) Fail(lineNo, "device name in quotes");
      Device dev;
      dev.name = line.substr(q1 + 1, q2 - q1 - 1);
      std::istringstream rest(line.substr(q2 + 1));
      std::string word;
      // Words come in pairs; a trailing word with no value fails.
      while (rest >> word) {
        std::string value;
        if (!(rest >> value)) Fail(lineNo, "'" + word + "' without a value");
        if (word == "protocol") {
          dev.protocol = value;
        } else if (word == "addr") {
          dev.addr = ParseHex(value, lineNo);
        } else if (word == "display") {
          dev.display = std::atoi(value.c_str());
        } else if (word == "param") {
          const auto eq = value.find('=');
          // Only a single digit before '=' is allowed, which keeps the index inside params[10] in
          // Generate.
          if (eq != 1 || value[0] < '0' || value[0] > '9') Fail(lineNo, "param D=HH");
          dev.params.emplace_back(value[0] - '0', ParseHex(value.substr(2), lineNo));
        } else {
          Fail(lineNo, "unknown word '" + word + "'");
        }
      }
      d.devices.push_back(dev);
      continue;
    }
    const auto eq = line.find('=');
    if (!current || eq == std::string::npos) Fail(lineNo, "expected 'SECTION = template'");
    const std::string key = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    // "placeholder" is reserved and never becomes a section template.
    if (key == "placeholder")
      current->placeholder = value;
    else
      current->templates[key] = value;
  }
  return d;
}

// One template byte as the control file writes it.
struct Byte {
  // The byte itself, or for a substitution code the hex digit after '%'.
  int value;
  // Set for "%h" tokens, which CommandLine writes as 0X%h.
  bool subst;
};

// Expands a template: {n}, {key} and {addr} become bytes, < > lists get their counts, XOR
// its check byte.
std::vector<Byte> Expand(const std::string& text, int channel, int key, int addr) {
  // Example with addr 0x01: "< A0 {addr} 05 XOR >" gives [04 A0 01 05 A4], where A0^01^05 = A4 and
  // the count 4 covers the bytes after the count byte.
  std::vector<Byte> out;
  // Nested lists each keep a count byte; closing fills in the innermost one.
  std::vector<std::size_t> lists;  // index of each open list's count byte
  std::size_t xorFrom = 0;
  std::istringstream in(text);
  std::string t;
  while (in >> t) {
    if (t == "<") {
      lists.push_back(out.size());
      out.push_back({0, false});
      xorFrom = out.size();
    } else if (t == ">") {
      if (lists.empty()) throw std::runtime_error("unbalanced '>' in: " + text);
      out[lists.back()].value = static_cast<int>(out.size() - lists.back() - 1);
      lists.pop_back();
      // After a list closes, XOR again starts after the enclosing list's count byte, or at byte 0
      // if no list is open.
      xorFrom = lists.empty() ? 0 : lists.back() + 1;
    } else if (t == "XOR") {
      int x = 0;
      for (std::size_t i = xorFrom; i < out.size(); ++i) {
        // A substitution byte is only known when the key is pressed, so no check byte can be
        // computed over it.
        if (out[i].subst) throw std::runtime_error("XOR over a substitution byte in: " + text);
        x ^= out[i].value;
      }
      out.push_back({x, false});
    } else if (t == "{n}") {
      // Channel 0 marks a key that is not a channel key, such as POWER.
      if (channel < 1) throw std::runtime_error("{n} outside a CH key in: " + text);
      out.push_back({channel, false});
    } else if (t == "{key}") {
      out.push_back({key, false});
    } else if (t == "{addr}") {
      out.push_back({addr, false});
    } else if (t.size() == 2 && t[0] == '%') {
      out.push_back({ParseHex(t.substr(1), 0), true});
    } else {
      out.push_back({ParseHex(t, 0), false});
    }
  }
  if (!lists.empty()) throw std::runtime_error("unbalanced '<' in: " + text);
  // CommandLine writes the count as one byte.
  if (out.size() > 255) throw std::runtime_error("template longer than 255 bytes: " + text);
  return out;
}

// Example: bytes {01, %A, FF} give "0X03 0X01 0X%A 0XFF"; buf fits the longest piece, " 0X%02X"
// plus its terminator.
std::string CommandLine(const std::vector<Byte>& bytes) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0X%02X", static_cast<unsigned>(bytes.size()));
  std::string line = buf;
  for (const Byte& b : bytes) {
    if (b.subst)
      std::snprintf(buf, sizeof buf, " 0X%%%X", static_cast<unsigned>(b.value & 0xF));
    else
      std::snprintf(buf, sizeof buf, " 0X%02X", static_cast<unsigned>(b.value & 0xFF));
    line += buf;
  }
  return line;
}

bool KeySendsNothing(int key) {
  return key == PK_TURBO || key == PK_PTZ || key == PK_ALARM || key == PK_ACTION_PRESET;
}

// Each device record holds its name, ten parameters, POWER if the protocol has it, one section per
// shown key, and DISPLAY.
std::string Generate(const Description& d) {
  std::ostringstream out;
  out << "; CtrlFile.ini: RS-485 command templates of the devices the client steers.\n"
         "; Written at build time from data/devices/CtrlFile.desc; edit that file instead.\n"
         "; A command line holds the byte count, then the bytes, each written 0Xhh;\n"
         "; 0X%h is a substitution code filled in when the key is pressed.\n"
         "; Pelco-P check bytes are computed for the address given in the description.\n\n";
  out << "[DEVICE NUMBER]\n" << d.devices.size() << "\n";
  for (const Device& dev : d.devices) {
    int type = -1;
    // The loop does not stop at a match, so with repeated names the last table entry wins.
    for (int t = 0; t < kDeviceTypeCount; ++t)
      if (dev.name == DeviceTypeTable[t].pszName) type = t;
    if (type < 0) throw std::runtime_error("device \"" + dev.name + "\" names no device type");
    const auto p = d.protocols.find(dev.protocol);
    if (p == d.protocols.end())
      throw std::runtime_error("device \"" + dev.name + "\": unknown protocol");
    const Protocol& proto = p->second;
    out << "\n[DEVICE NAME]\n" << dev.name << "\n";
    out << "[PARAMETER]\n";
    int params[10] = {};
    // Parameters not given stay 0 but are still written, for example "%3=0X0A".
    for (const auto& [index, value] : dev.params) params[index] = value;
    for (int i = 0; i < 10; ++i) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%%%d=0X%02X", i, params[i]);
      out << buf << "\n";
    }
    const auto power = proto.templates.find("POWER");
    if (power != proto.templates.end())
      out << "[POWER]\n" << CommandLine(Expand(power->second, 0, 0, dev.addr)) << "\n";
    for (int key = 0; key < kPanelKeyCount; ++key) {
      const SkinButtonRow& row = DeviceTypeTable[type].Rows[key];
      // Keys are skipped if they are hidden, if their handler sends nothing, or if they have no
      // section name.
      if (!(row.wFlags & SBF_VISIBLE) || KeySendsNothing(key) || !PanelKeySection(key)) continue;
      std::string section = PanelKeySection(key);
      // Drops the first and last character, which are the brackets, so the name matches the keys
      // of Protocol::templates.
      section = section.substr(1, section.size() - 2);
      // Keys 0-15 are channels 1-16; every other key gets channel 0, so {n} fails on it.
      const int channel = key < 16 ? key + 1 : 0;
      auto it = proto.templates.find(section);
      // "CH*" stands in only for channel keys with no template of their own.
      if (it == proto.templates.end() && channel) it = proto.templates.find("CH*");
      const std::string& text = it != proto.templates.end() ? it->second : proto.placeholder;
      if (text.empty()) continue;
      out << "[" << section << "]\n" << CommandLine(Expand(text, channel, key, dev.addr)) << "\n";
    }
    out << "[DISPLAY]\n" << dev.display << "\n";
  }
  out << "\n[EOF]\nEND\n";
  return out.str();
}

}  // namespace

// Exits with 2 on wrong usage, 1 on any read, generate or write error, and 0 on success.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ctrlfilegen <description> <output>\n");
    return 2;
  }
  try {
    const std::string text = Generate(ReadDescription(argv[1]));
    const std::filesystem::path outPath(argv[2]);
    if (outPath.has_parent_path()) std::filesystem::create_directories(outPath.parent_path());
    // The output is built in a ".tmp" file and then renamed, so a failed run never leaves a
    // half-written file at the output path.
    const std::filesystem::path tmp = outPath.string() + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << text;
      // The flush result is checked so a full disk or write error is caught before the rename.
      if (!out.flush()) throw std::runtime_error("cannot write " + tmp.string());
    }
    std::filesystem::rename(tmp, outPath);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ctrlfilegen: %s\n", e.what());
    return 1;
  }
  return 0;
}
