/*
 * Turns the command line into Options with CLI11: Parser builds the program options and one
 * subcommand per command, and parseCommandLine runs it and fills in what needs converting
 * afterwards. Numeric options are taken as text, checked and normalized by decimalIn, then
 * converted once parsing has succeeded. When parsing fails, usageText chooses a clearer message
 * than CLI11's for unknown options, unknown or missing commands and failed checks, and usageError
 * prints it with a hint to the command's help. parseCommandLine gives nullopt when the command
 * should run, and an exit status otherwise.
 */
#include "host/cli.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "host/text.h"
#include "host/web_access.h"

#ifndef ZUL_PROJECT_VERSION
// Used in the version text when the build names no version.
#define ZUL_PROJECT_VERSION "unknown"
#endif

namespace zulcan::host {

namespace {

// The program name in the help, the version text and every usage error.
constexpr const char* kProgram = "zulcan-host";

// An optional sign and then at least one digit: "+12" and "-5" pass, "-", "+" and "" do not. This
// lets negative numbers through the unknown-option check.
bool isDecimal(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return false;
  }
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// Checks a decimal number against [low, high]; any length of digits is a number, so a value
// too large for every integer type is still called out of range, not "no number".
CLI::Validator decimalIn(const std::string& noun, uint32_t low, uint32_t high) {
  const std::string range = std::to_string(low) + "-" + std::to_string(high);
  return CLI::Validator(
      [noun, low, high, range](std::string& text) -> std::string {
        if (!isDecimal(text)) {
          return noun + " " + text + " is no decimal number";
        }
        const bool negative = text[0] == '-';
        const std::string_view digits =
            std::string_view(text).substr(text[0] == '-' || text[0] == '+' ? 1 : 0);
        uint64_t value = 0;
        bool huge = false;
        for (char c : digits) {
          // Stops as soon as the value passes 2^32 - 1, so uint64 never overflows: "99999999999"
          // is called out of range after its tenth digit.
          value = value * 10 + static_cast<uint64_t>(c - '0');
          if (value > 0xFFFFFFFFu) {
            huge = true;
            break;
          }
        }
        // "-0" reads as 0; any other negative value is out of range.
        if (negative && value != 0) {
          huge = true;
        }
        if (huge || value < low || value > high) {
          return noun + " " + text + " is out of range " + range;
        }
        // The text is rewritten so the later stoi or stoul conversion sees plain digits: "+07"
        // reaches set-id as "7".
        text = std::to_string(value);  // "+7" and "007" reach the option as 7
        return {};
      },
      "");
}

struct Parser {
  CLI::App app{"Loads the CAN bus plug-in and shows what it sees, or asks it to change something.",
               kProgram};
  // Numeric options held as text until the parse succeeds, then converted in parseCommandLine.
  std::string settle, refresh, id, maxUpload;
  bool imageless = false;

  CLI::App* command(const char* name, const char* summary, const char* details) {
    CLI::App* sub = app.add_subcommand(name, summary);
    sub->group("Commands");
    // Without fallthrough, program options such as --library after the command name would be
    // unknown to the subcommand.
    sub->fallthrough();  // the program's options may also follow the command
    sub->footer(std::string(details) +
                "\nSee 'zulcan-host --help' for the options every command takes.");
    return sub;
  }

  void itemArgument(CLI::App* sub, Options& o, const char* what) {
    // Every item argument is required; the empty type name keeps CLI11's type out of the help.
    sub->add_option("ITEM", o.item, what)->required()->type_name("");
  }

  void forceFlag(CLI::App* sub, Options& o, const char* what) {
    sub->add_flag("--force", o.force, what);
  }

  // Every option and flag is bound to `o` or to the Parser's text fields, so the Parser must stay
  // alive until the parse is done.
  explicit Parser(Options& o) {
    app.set_version_flag("--version", std::string(kProgram) + " " + ZUL_PROJECT_VERSION);
    // Exactly one command is required; this is also what makes get_subcommands().front() valid
    // after a successful parse.
    app.require_subcommand(1);
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    app.get_formatter()->label("Subcommands", "Commands");
    app.get_formatter()->label("REQUIRED", "");
    app.get_formatter()->column_width(26);
    app.add_option("--library", o.library,
                   "the plug-in to load (default: the one installed with this program)")
        ->type_name("PATH");
    app.add_option("--settle-ms", settle,
                   "wait at most N ms for the plug-in's first look at the bus (default 1000)")
        ->type_name("N")
        ->check(decimalIn("--settle-ms", 0, 3600000));
    app.add_flag("--clean-exit", o.cleanExit,
                 "shut the plug-in down and release everything before exiting, as a "
                 "long-running host does");
    app.footer(
        "Items are named as 'zulcan-host items' lists them; quote names with spaces. A value\n"
        "that starts with '-' goes after '--', which ends the options:\n"
        "  zulcan-host rename \"Pump 1\" -- -spare\n"
        "\n"
        "Exit status: 0 done, 1 refused or failed, 2 usage error, 130 stopped by Ctrl-C\n"
        "(143 by SIGTERM). The bus simulator reads the bus file named by ZULCAN_SIM_BUS;\n"
        "without it, the built-in demo bus is used.");

    command("info", "Shows the plug-in's identity, version, start status and configuration",
            "Shows the plug-in's identity and version, whether it started cleanly, the library\n"
            "loaded and the device configuration file it reads, with whether that file loads.\n"
            "Exit status 1 when the plug-in did not start cleanly or its configuration does\n"
            "not load.");

    CLI::App* items = command(
        "items", "Lists every item: presence, type, device ID and what it supports",
        "Lists every item: name, present, type, device ID and whether firmware update, rename\n"
        "and self test are supported. Devices that vanished stay listed as not present. Warns\n"
        "on standard error when the device configuration does not load or no device has\n"
        "been seen on the bus.");
    items->add_flag("--json", o.json, "one JSON array (UTF-8) for machines");

    CLI::App* props =
        command("props", "Shows the properties of one item, grouped, with readable labels",
                "Shows the properties of ITEM in groups: identity, capabilities, device texts and\n"
                "state. Values that are the same for every item are shown with --all.");
    itemArgument(props, o, "the item, as 'zulcan-host items' lists it");
    props->add_flag("--json", o.json, "one JSON object (UTF-8) with every property");
    props->add_flag("--all", o.all, "show the fixed values too, and every tag");

    CLI::App* watch = command(
        "watch", "Shows the item table and every change, until Ctrl-C",
        "On a terminal: redraws the item table every N milliseconds and lists the latest\n"
        "changes below it. Into a file or a pipe: prints the table once, then one\n"
        "time-stamped line for every change of any column. Ctrl-C or SIGTERM end it with a\n"
        "clean shutdown of the plug-in.");
    watch->add_option("--refresh-ms", refresh, "time between two refreshes (default 500)")
        ->type_name("N")
        ->check(decimalIn("--refresh-ms", 0, 3600000));

    CLI::App* rename = command(
        "rename", "Gives a device a new name",
        "Renames the device ITEM to NEW and shows the name the device stored (devices keep\n"
        "at most 63 bytes). Refused when the device's type does not support renaming.");
    itemArgument(rename, o, "the device");
    rename->add_option("NEW", o.value, "the new name")->required()->type_name("");
    forceFlag(rename, o, "try even when the type does not support renaming");

    CLI::App* setId = command(
        "set-id", "Gives a device a new device ID",
        "Gives the device ITEM the device ID ID. The plug-in checks the ID against the range\n"
        "its type allows. Types that assign IDs by broadcast give the ID to whichever device's\n"
        "user button is pressed in time: the command then says which device took it. Warns\n"
        "when another device already has that ID.");
    itemArgument(setId, o, "the device");
    setId->add_option("ID", id, "the new device ID")
        ->required()
        ->type_name("")
        ->check(decimalIn("device ID", 0, 63));

    CLI::App* led = command("led", "Switches a device's LED on or off",
                            "Switches the LED of the device ITEM on or off.");
    itemArgument(led, o, "the device");
    led->add_option("STATE", o.value, "on or off")
        ->required()
        ->type_name("")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
              // Only the exact words are accepted, so the LED switches on only for "on".
              return text == "on" || text == "off" ? ""
                                                   : text + ": the LED is switched 'on' or 'off'";
            },
            ""));

    CLI::App* selfTest = command(
        "selftest", "Runs a device's self test and shows its report",
        "Runs the self test of the device ITEM and shows its report. Exit status 1 when the\n"
        "test fails. Refused when the device's type does not support the self test.");
    itemArgument(selfTest, o, "the device");
    forceFlag(selfTest, o, "try even when the type does not support the self test");

    CLI::App* firmware = command(
        "firmware", "Updates a device's firmware and follows its progress",
        "Updates the firmware of the device ITEM with the image file IMAGE (or without an\n"
        "image) and follows its progress: a progress bar on a terminal, one line per tenth\n"
        "otherwise. Refused when the type does not support firmware updates or the image's\n"
        "file name does not match the type's firmware file pattern. Ctrl-C does not stop an\n"
        "update running in the device: the first one warns, a second one quits all the same\n"
        "(exit status 130) and may leave the device half-updated.");
    itemArgument(firmware, o, "the device");
    firmware->add_option("IMAGE", o.value, "the image file")->type_name("");
    firmware->add_flag("--no-image", imageless, "update without an image file");
    forceFlag(firmware, o, "go on although the type or the image name does not fit");

    CLI::App* serve = command(
        "serve", "Serves the web console: the items and every action in a browser",
        "Serves the web console and its JSON API over HTTP until Ctrl-C or SIGTERM, and prints\n"
        "its address (port 0 takes any free port). It listens on 127.0.0.1:8080 unless\n"
        "--listen says otherwise. On any other address than a loopback one every API request\n"
        "needs the access token, made at start and printed once, or read from --token-file\n"
        "(which asks for it on loopback too). To use a console on a controller from another\n"
        "machine, keep it on loopback and tunnel:\n"
        "  ssh -L 8080:127.0.0.1:8080 controller    then open http://127.0.0.1:8080/\n"
        "The first Ctrl-C lets running requests and a running firmware update finish; a\n"
        "second one quits at once.");
    serve->add_option("--listen", o.listen, "the address to listen on (default 127.0.0.1:8080)")
        ->type_name("ADDR:PORT")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
              std::string error;
              // The same parser later reads the address, so an address that passes here also
              // parses there.
              return parseListenAddress(text, error) ? "" : error;
            },
            ""));
    serve->add_option("--token-file", o.tokenFile, "read the access token from FILE")
        ->type_name("FILE");
    serve
        ->add_option("--max-upload", maxUpload,
                     "the largest firmware image taken, in bytes or with K, M or G (default 64M)")
        ->type_name("SIZE")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
              // The same parser later converts the value, which is why its result is dereferenced
              // unchecked there.
              return parseByteSize(text, kLargestUpload)
                         ? ""
                         : "--max-upload " + text + " is no size from 0 to 4G - 1 (e.g. 64M)";
            },
            ""));
  }
};

bool isKnownOption(const CLI::App* app, std::string_view arg) {
  // Any "=value" is cut off, and the command and each of its parents are searched, since program
  // options may follow the command.
  const std::string name(arg.substr(0, arg.find('=')));
  for (const CLI::App* a = app; a != nullptr; a = a->get_parent()) {
    if (a->get_option_no_throw(name) != nullptr) {
      return true;
    }
  }
  return false;
}

bool takesValue(const CLI::App* app, std::string_view arg) {
  // An option written as "--opt=value" carries its value, so the next argument is not consumed.
  if (arg.find('=') != std::string_view::npos) {
    return false;
  }
  for (const CLI::App* a = app; a != nullptr; a = a->get_parent()) {
    if (const CLI::Option* option = a->get_option_no_throw(std::string(arg))) {
      // Options with a nonzero type size take the next argument as their value; flags take none.
      return option->get_type_size() != 0;
    }
  }
  return false;
}

// CLI11's own words where they help; clearer ones for the mistakes people make most.
std::string usageText(const Parser& parser, const CLI::ParseError& error, int argc,
                      const char* const* argv, const CLI::App*& command) {
  // The command CLI11 had recognized before the error, if any; unknown options are looked up in
  // its scope.
  const std::vector<CLI::App*> chosen = parser.app.get_subcommands();
  command = chosen.empty() ? nullptr : chosen.front();
  const CLI::App* scope = command != nullptr ? command : &parser.app;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      break;
    }
    // The first unknown dash argument before "--" is reported; negative numbers and a lone "-" are
    // not options.
    if (arg.size() > 1 && arg[0] == '-' && !isDecimal(arg) && !isKnownOption(scope, arg)) {
      return "unknown option " + std::string(arg) +
             " (a value that starts with '-' goes after '--', which ends the options)";
    }
  }
  // Without a command, options and their values are skipped and the first bare word is the unknown
  // command: "--library x.so itms" skips x.so and reports "itms".
  if (command == nullptr) {
    for (int i = 1; i < argc; ++i) {
      const std::string_view arg = argv[i];
      if (arg == "--") {
        continue;
      }
      if (arg.size() > 1 && arg[0] == '-') {
        i += takesValue(&parser.app, arg) ? 1 : 0;
        continue;
      }
      return "unknown command \"" + std::string(arg) + "\"";
    }
    return "no command given";
  }
  // A failed check reads "NAME: <the check's own sentence>"; the sentence names the value.
  const std::string text = error.what();
  const std::size_t colon = text.find(": ");
  if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr && colon != std::string::npos) {
    return text.substr(colon + 2);
  }
  return text;
}

int usageError(const std::string& message, const CLI::App* command) {
  // With a command the hint reads "Try 'zulcan-host rename --help'."; without one it points at the
  // program's help.
  std::fprintf(stderr, "%s: %s\nTry '%s%s%s --help'.\n", kProgram, message.c_str(), kProgram,
               command != nullptr ? " " : "",
               command != nullptr ? command->get_name().c_str() : "");
  return kExitUsage;
}

}  // namespace

std::optional<int> parseCommandLine(int argc, const char* const* argv, Options& options) {
  // Options are reset first, so nothing from an earlier parse survives.
  options = Options{};
  Parser parser(options);
  try {
    parser.app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // Help and version print through CLI11 and return its exit status, so nothing runs.
    return parser.app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return parser.app.exit(e);
  } catch (const CLI::ParseError& e) {
    const CLI::App* command = nullptr;
    const std::string message = usageText(parser, e, argc, argv, command);
    return usageError(message, command);
  }
  // Safe because exactly one command is required for the parse to succeed.
  const CLI::App* command = parser.app.get_subcommands().front();
  options.command = command->get_name();
  if (!parser.settle.empty()) {
    // Already checked and normalized to 0 through 3600000, so stoi cannot fail here.
    options.settleMs = std::stoi(parser.settle);
  }
  if (!parser.refresh.empty()) {
    options.refreshMs = std::stoi(parser.refresh);
  }
  options.noImage = parser.imageless;
  if (!parser.maxUpload.empty()) {
    options.maxUpload = *parseByteSize(parser.maxUpload, kLargestUpload);
  }

  const std::string& c = options.command;
  // Exactly one of an image file and --no-image is allowed: with neither, both sides are true;
  // with both, both sides are false; either way the command is refused.
  if (c == "firmware" && (command->count("IMAGE") == 0) == !options.noImage) {
    return usageError(options.noImage ? "firmware takes an image file or --no-image, not both"
                                      : "firmware needs an image file (or --no-image)",
                      command);
  }
  if (c == "set-id") {
    // Checked to 0 through 63 by the ID's validator, so stoul cannot fail.
    options.deviceId = static_cast<unsigned>(std::stoul(parser.id));
  }
  // ledOn is true only for the led command with "on", never for another command's value.
  options.ledOn = c == "led" && options.value == "on";
  // The item and value must convert from the current locale, or the command stops with a usage
  // error before it runs.
  for (const std::string* text : {&options.item, &options.value}) {
    if (!fromLocale(*text)) {
      return usageError("argument is no valid text in the current locale: " + *text, command);
    }
  }
  return std::nullopt;
}

}  // namespace zulcan::host
