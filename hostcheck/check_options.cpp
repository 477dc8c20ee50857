/*
 * Parses txfile-host-check's command line into CheckOptions. Each argument that does not start
 * with '-' is taken as the host handle. Any other argument is looked up by name in kOptions, whose
 * taker checks and stores the value, given either after '=' or as the next argument. Parsing stops
 * at the first error and leaves its sentence in *error. optionWords splits a text into words, with
 * double quotes grouping spaces into one word.
 */
#include "hostcheck/check_options.h"

#include <functional>

#include "common/decimal.h"

namespace txfile {
namespace {

// A handle or a handset number: digits only, nothing around them.
std::optional<uint64_t> wholeNumber(std::string_view text) {
  // At most nineteen digits are allowed because every such number fits in uint64_t: the largest,
  // 9999999999999999999, is below 2^64, so the magnitude cannot overflow. Inputs such as "+5" or "
  // 5" fail the digit test.
  if (text.empty() || text.size() > 19) return std::nullopt;
  for (char c : text)
    if (!isDecimalDigit(c)) return std::nullopt;
  return readDecimal(text).magnitude;
}

using Taker = std::function<bool(CheckOptions&, const std::string& value, std::string* error)>;

struct Option {
  std::string_view name;
  bool takesValue;
  Taker take;
};

bool setHandle(CheckOptions& o, const std::string& value, std::string* error) {
  const std::optional<uint64_t> handle = wholeNumber(value);
  // Zero is refused because hostHandle == 0 means no handle has been given yet, which both the
  // duplicate test and the final test in parseCheckOptions rely on.
  if (!handle || *handle == 0) {
    *error = "the host's window handle is a positive decimal number, not \"" + value + "\"";
    return false;
  }
  // A second handle, whether positional or given with --host-handle, is an error and does not
  // replace the first.
  if (o.hostHandle != 0) {
    *error = "one host window handle only";
    return false;
  }
  o.hostHandle = *handle;
  return true;
}

// An option whose value is kept as it is.
Taker textInto(std::string CheckOptions::*field) {
  // The member pointer picks the field, so this one taker serves --home, --report, --login,
  // --order and --request.
  return [field](CheckOptions& o, const std::string& value, std::string*) {
    o.*field = value;
    return true;
  };
}

// An option without a value.
Taker flagOn(bool CheckOptions::*field) {
  return [field](CheckOptions& o, const std::string&, std::string*) {
    o.*field = true;
    return true;
  };
}

bool addOnly(CheckOptions& o, const std::string& value, std::string* error) {
  const std::optional<Exchange> e = exchangeNamed(value);
  if (!e) {
    *error =
        "--only takes operator, login, order, request, tables or poweron, not \"" + value + "\"";
    return false;
  }
  // --only may be repeated; each name is appended, duplicates included.
  o.only.push_back(*e);
  return true;
}

bool setOperator(CheckOptions& o, const std::string& value, std::string* error) {
  // Only a space is required, and the text is stored whole: "a b c" is kept as given.
  if (value.find(' ') == std::string::npos) {
    *error = "--operator takes \"USER PASSWORD\", with a space between them";
    return false;
  }
  o.operatorLogin = value;
  return true;
}

bool setHandset(CheckOptions& o, const std::string& value, std::string* error) {
  const std::optional<uint64_t> n = wholeNumber(value);
  // E.g. "255" passes, "256" fails the bound and "0x10" fails the digit test.
  if (!n || *n > 255) {
    *error = "--handset takes a handset number 0-255, not \"" + value + "\"";
    return false;
  }
  o.handset = static_cast<int>(*n);
  return true;
}

const Option kOptions[] = {
    {"--host-handle", true, setHandle},
    {"--home", true, textInto(&CheckOptions::home)},
    {"--json", false, flagOn(&CheckOptions::json)},
    {"--report", true, textInto(&CheckOptions::reportPath)},
    {"--only", true, addOnly},
    {"--operator", true, setOperator},
    {"--handset", true, setHandset},
    {"--login", true, textInto(&CheckOptions::loginFile)},
    {"--order", true, textInto(&CheckOptions::orderFile)},
    {"--request", true, textInto(&CheckOptions::requestFile)},
    {"--help", false, flagOn(&CheckOptions::help)},
    {"-h", false, flagOn(&CheckOptions::help)},
    {"--version", false, flagOn(&CheckOptions::version)},
};

}  // namespace

const char kCheckUsage[] =
    "usage: txfile-host-check [OPTIONS] HOST_WINDOW_HANDLE\n"
    "       txfile-host-check [OPTIONS] --host-handle HOST_WINDOW_HANDLE\n"
    "Stands in for the txfile gateway before a host ordering program and checks, exchange by\n"
    "exchange, that the host does what the gateway relies on; then prints a report.\n"
    "Started by the host in the gateway's place, or with --host-handle against a running host.\n"
    "\n"
    "  --home DIR          program directory, TXT/ below it (default: TXFILE_HOME)\n"
    "  --only KIND         run one exchange: operator, login, order, request, tables, poweron\n"
    "  --operator TEXT     the operator's \"USER PASSWORD\" (default: \"admin 8888\")\n"
    "  --handset N         the waiter's handset (default: 1)\n"
    "  --login FILE        the waiter's login request to send (default: \"DL 001 001 1234\")\n"
    "  --order FILE        an order form of your own to send as TXT/T2.txt\n"
    "  --request FILE      a business request of your own to send as TXT/T3.txt\n"
    "  --json              the report as JSON\n"
    "  --report FILE       write the report to FILE instead of standard output\n"
    "\n"
    "More options may come from TXFILE_HOST_CHECK_OPTIONS (a host passes only the handle).\n"
    "Exit status: 0 when no check failed, 1 when one did, 2 when nothing could be checked\n"
    "(command line, exchange directory, window socket).\n";

std::optional<CheckOptions> parseCheckOptions(const std::vector<std::string>& args,
                                              std::string* error) {
  CheckOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "-" alone and every argument not starting with '-' go to setHandle, so "-" is refused as not
    // a number.
    if (arg.size() < 2 || arg[0] != '-') {
      if (!setHandle(o, arg, error)) return std::nullopt;
      continue;
    }
    // For "--home=/srv" the name is "--home" and the value "/srv". Without '=' the whole argument
    // is the name.
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const Option* option = nullptr;
    for (const Option& candidate : kOptions)
      if (candidate.name == name) option = &candidate;
    if (!option) {
      *error = "unknown option " + name;
      return std::nullopt;
    }
    std::string value;
    // An option without a value ignores any '=': "--json=x" is taken as --json and the "x" is
    // dropped.
    if (option->takesValue) {
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // The next argument becomes the value even when it starts with '-'.
        value = args[++i];
      } else {
        *error = name + " needs a value";
        return std::nullopt;
      }
    }
    if (!option->take(o, value, error)) return std::nullopt;
  }
  // --help and --version are accepted without a host handle.
  if (o.hostHandle == 0 && !o.help && !o.version) {
    *error = "no host window handle";
    return std::nullopt;
  }
  return o;
}

std::vector<std::string> optionWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : text) {
    // A quote switches quoting on or off and is not kept. Setting inWord makes a bare "" yield an
    // empty word.
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\n')) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

}  // namespace txfile
