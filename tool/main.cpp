// tarv: enciphers and deciphers files and streams exactly as Sorvane does,
// and provisions and checks the installation's default key.
#include "commands.hpp"
#include "cipher/dispatch.hpp"
#include "failure.hpp"
#include "file.hpp"
#include "process.hpp"
#include "report.hpp"

#include "help_texts.hpp"
#include "protects.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {
using tarv::tool::CipherOptions;
using tarv::tool::KeyFileForm;
using tarv::tool::Verbosity;

constexpr int RuntimeFailure = 1;
constexpr int UsageError = 2;

// Each option's line shows its names and the kind of value it takes, FILE
// or KEYFILE; which options exclude which is said once, in the footer.
class HelpFormat : public CLI::Formatter {
public:
    // Room for the longest option line, "--old-host-key-file KEYFILE", and
    // two spaces before its words.
    HelpFormat() { column_width(32); }

    std::string make_option_opts(const CLI::Option* option) const override
    {
        if (!option->nonpositional() || option->get_type_size() == 0)
            return {};
        return " " + option->get_type_name();
    }
};

// An empty name is no file; refused with the command line.
std::string NamesAFile(const std::string& name)
{
    return name.empty() ? std::string("the file name is empty") : std::string();
}

// A footer of several texts, an empty line between each two.
std::string Paragraphs(std::initializer_list<const char*> texts)
{
    std::string footer;
    for (const char* text : texts)
        footer += (footer.empty() ? "" : "\n\n") + std::string(text);
    return footer;
}

// --key-file and --host-key-file, their names after prefix ("old-" makes
// --old-key-file), into key; each description is use + what the option
// takes + ", instead of the default key".
void AddKeyOptions(CLI::App* command, const std::string& prefix, const char* use, tarv::tool::KeySource& key)
{
    CLI::Option* keygenForm =
        command
            ->add_option("--" + prefix + "key-file", key.File,
                         std::string(use) + " " + help::KeyFile + ", " + help::InsteadOfDefaultKey)
            ->type_name("KEYFILE")
            ->check(NamesAFile);
    command
        ->add_option("--" + prefix + "host-key-file", key.File,
                     std::string(use) + " " + help::HostKeyFile + ", " + help::InsteadOfDefaultKey)
        ->type_name("KEYFILE")
        ->check(NamesAFile)
        ->excludes(keygenForm)
        ->each([&key](const std::string&) { key.Form = KeyFileForm::HostString; });
}

// The options of every command that rewrites files.
void AddFileOptions(CLI::App* command, tarv::tool::FileOptions& files, Verbosity& verbosity, const char* force)
{
    command->add_option("FILE", files.Names, help::FileArgument)
        ->check(NamesAFile);
    command->add_flag("-f,--force", files.Force, force)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    command
        ->add_flag("-r,--recursive", files.Recursive, help::Recursive)
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    command
        ->add_flag("--binary", files.Binary, help::Binary)
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    command
        ->add_flag("--include-key-files", files.KeyShaped, help::IncludeKeyFiles)
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    CLI::Option* quiet =
        command->add_flag_callback("-q,--quiet", [&verbosity] { verbosity = Verbosity::Quiet; }, help::Quiet)
            ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    command
        ->add_flag_callback("-v,--verbose", [&verbosity] { verbosity = Verbosity::Verbose; }, help::Verbose)
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
        ->excludes(quiet);
}

CLI::App* AddCipherCommand(CLI::App& app, const char* name, const char* description, CipherOptions& options,
                           Verbosity& verbosity)
{
    CLI::App* command = app.add_subcommand(name, description);
    AddFileOptions(command, options.Files, verbosity, help::CipherForce);
    CLI::Option* output =
        command->add_option("-o,--output", options.Output, help::CipherOutput)
            ->type_name("FILE")
            ->check(NamesAFile);
    command
        ->add_flag("--in-place", options.InPlace, help::InPlace)
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
        ->excludes(output);
    AddKeyOptions(command, "", help::UseKey, options.Key);
    command->footer(Paragraphs({help::CipherExclusions, help::KeyPositionNote, help::OutputFileNote,
                                help::DecipherNote, help::LinkNote, help::RunNote}));
    return command;
}

CLI::App* AddRekeyCommand(CLI::App& app, tarv::tool::RekeyOptions& options, Verbosity& verbosity)
{
    CLI::App* command = app.add_subcommand("rekey", help::RekeyCommand);
    AddFileOptions(command, options.Files, verbosity, help::RekeyForce);
    AddKeyOptions(command, "old-", help::UseOldKey, options.Old);
    AddKeyOptions(command, "new-", help::UseNewKey, options.New);
    command->footer(Paragraphs(
        {help::RekeyExclusions, help::RekeyNote, help::DecipherNote, help::LinkNote, help::RunNote}));
    return command;
}

// One line in the tool's words, and where the usage is explained.
int Usage(const CLI::App* command, const std::string& message)
{
    if (command == nullptr) {
        std::fprintf(stderr, "tarv: %s\nRun 'tarv --help' for usage.\n", message.c_str());
    } else {
        const std::string& name = command->get_name();
        std::fprintf(stderr, "tarv: %s: %s\nRun 'tarv %s --help' for usage.\n", name.c_str(), message.c_str(),
                     name.c_str());
    }
    return UsageError;
}

// A word of the command line in a message: in single quotes, or as a
// file's name is shown when it holds a control character.
std::string Quoted(const std::string& word)
{
    const std::string shown = tarv::tool::ShownName(word);
    return shown == word ? "'" + word + "'" : shown;
}

// A word of the command line that is an option's name, "--output" of
// "--output=x" too.
std::string OptionName(const std::string& word)
{
    return word.substr(0, word.find('='));
}

// An option of command given before its command word, as "tarv -o x
// encrypt": where it goes instead.
std::string Misplaced(const std::string& word, const std::vector<std::string>& words, const CLI::App* command)
{
    if (command == nullptr || command->get_option_no_throw(OptionName(word)) == nullptr)
        return {};
    const auto at = std::find(words.begin(), words.end(), word);
    const auto commandWord = std::find(words.begin(), words.end(), command->get_name());
    if (at > commandWord)
        return {};
    return Quoted(word) + " is an option of " + command->get_name() + ": it goes after the command word, as in "
           "'tarv " + command->get_name() + " " + OptionName(word) + " ...'";
}

// The parser's own wording ("1 required TEXT missing") says little to a
// user, and holds the words it quotes as they were typed.
std::string Reword(const CLI::ParseError& error, const CLI::App& app, const CLI::App* command,
                   const std::vector<std::string>& words)
{
    const std::string what = error.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        std::vector<std::string> extras = command != nullptr ? command->remaining() : app.remaining();
        if (extras.empty())
            extras = app.remaining();
        const std::string first = extras.empty() ? std::string() : extras.front();
        if (const std::string misplaced = Misplaced(first, words, command); !misplaced.empty())
            return misplaced;
        if (!first.empty() && first[0] == '-')
            return "unknown option " + Quoted(first);
        return (command != nullptr ? "unexpected argument " : "unknown command ") + Quoted(first);
    }
    const std::size_t colon = what.find(':');
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && colon != std::string::npos) {
        if (what.find(": At Most ", colon) == colon)
            return what.substr(0, colon) + " is given more than once";
        return what.substr(0, colon) + " needs a value";
    }
    const std::size_t excludes = what.find(" excludes ");
    if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr && excludes != std::string::npos)
        return what.substr(0, excludes) + " and " + what.substr(excludes + 10) + " cannot be used together";
    // "Could not convert: --in-place = VALUE", of a flag given a value.
    const std::string unconverted = "Could not convert: ";
    const std::size_t equals = what.find(" = ");
    if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr && what.rfind(unconverted, 0) == 0 &&
        equals != std::string::npos)
        return what.substr(unconverted.size(), equals - unconverted.size()) + " takes no value, not " +
               Quoted(what.substr(equals + 3));
    // Whatever else the parser says may hold a word as typed.
    return tarv::tool::ShownName(what);
}

// What is wrong with the files a command is given, or null: "-" stands
// for standard input, which only a run from a stream to a stream takes.
const char* WrongFiles(const tarv::tool::FileOptions& files, bool inPlace)
{
    const std::size_t count = files.Names.size();
    const bool standardInput = std::find(files.Names.begin(), files.Names.end(), "-") != files.Names.end();
    if (standardInput && count > 1)
        return "- (standard input) cannot be one FILE among others";
    if (files.Recursive && (count == 0 || standardInput))
        return "-r needs a folder to walk";
    if (!inPlace && files.Recursive)
        return "-r needs --in-place";
    if (!inPlace && files.Binary)
        return "--binary needs --in-place";
    if (files.Binary && (count == 0 || standardInput))
        return "--binary needs a FILE to rewrite";
    if (!inPlace && count > 1)
        return "several FILEs need --in-place; -o and standard output take one";
    return nullptr;
}

const char* WrongFiles(const CipherOptions& options)
{
    if (options.InPlace && (options.Files.Names.empty() || options.Files.Names == std::vector<std::string>{"-"}))
        return "--in-place needs the FILE to rewrite";
    if (options.Output != "-" && options.Files.Names.size() > 1)
        return "-o takes one FILE only";
    return WrongFiles(options.Files, options.InPlace);
}

// keygen's and key-check's report is part of their work: one that cannot
// be written, to a closed or full standard output, fails it.
void FinishReport()
{
    const tarv::tool::File output = tarv::tool::File::StandardOutput();
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
        throw tarv::tool::Failure(output.Name(), errno == EBADF ? "is closed" : std::strerror(errno));
}

int Run(int argc, char** argv)
{
    CLI::App app{help::Summary, "tarv"};
    app.set_version_flag("--version", [] {
        return std::string("tarv " TARV_VERSION "\nFree software under the MIT licence, without warranty.\nKernel: ") +
               tarv::ActiveKernel().Name;
    });
    app.formatter(std::make_shared<HelpFormat>());
    // One command a run: after the command word, every word is an argument
    // of that command, even one that names another command.
    app.require_subcommand(0, 1);
    app.footer(Paragraphs({help::ExitStatusNote, ProtectsNote}));

    CipherOptions encipher;
    CipherOptions decipher;
    decipher.Direction = tarv::Direction::Decipher;
    Verbosity verbosity = Verbosity::Normal;
    CLI::App* encrypt = AddCipherCommand(app, "encrypt", help::EncryptCommand, encipher, verbosity);
    CLI::App* decrypt = AddCipherCommand(app, "decrypt", help::DecryptCommand, decipher, verbosity);
    tarv::tool::RekeyOptions rekey;
    CLI::App* rekeyCommand = AddRekeyCommand(app, rekey, verbosity);

    std::optional<std::string> keyOutput;
    CLI::App* keygen = app.add_subcommand("keygen", help::KeygenCommand);
    keygen->footer(help::KeygenNote);
    keygen->add_option("-o,--output", keyOutput, help::KeygenOutput)
        ->type_name("FILE")
        ->check([](const std::string& path) {
            return path == "-" ? std::string("a key is never written to standard output; name a file")
                               : NamesAFile(path);
        });

    std::optional<std::string> checked;
    CLI::App* keyCheck = app.add_subcommand("key-check", help::KeyCheckCommand);
    keyCheck->add_option("FILE", checked, help::KeyCheckFile)->check(NamesAFile);

    // The commands and the run each starts, in the order help lists them:
    // the dispatch and the message without a command come from this table.
    const auto cipher = [](const CLI::App* command, const CipherOptions& options) {
        if (const char* wrong = WrongFiles(options))
            return Usage(command, wrong);
        return tarv::tool::RunCipher(options);
    };
    const std::pair<const CLI::App*, std::function<int()>> commands[] = {
        {encrypt, [&] { return cipher(encrypt, encipher); }},
        {decrypt, [&] { return cipher(decrypt, decipher); }},
        {rekeyCommand,
         [&] {
             if (const char* wrong = WrongFiles(rekey.Files, true))
                 return Usage(rekeyCommand, wrong);
             return tarv::tool::RunRekey(rekey);
         }},
        {keygen,
         [&] {
             tarv::tool::RunKeygen(keyOutput);
             FinishReport();
             return 0;
         }},
        {keyCheck,
         [&] {
             const int status = tarv::tool::RunKeyCheck(checked);
             FinishReport();
             return status;
         }},
    };

    const auto commandNamed = [&app](const char* name) {
        const std::vector<CLI::App*> named =
            app.get_subcommands([name](CLI::App* command) { return command->check_name(name); });
        return named.empty() ? nullptr : named.front();
    };
    // "tarv help [COMMAND]" is "tarv [COMMAND] --help".
    if (argc > 1 && std::strcmp(argv[1], "help") == 0) {
        const CLI::App* command = argc > 2 ? commandNamed(argv[2]) : &app;
        if (command == nullptr)
            return Usage(nullptr, "unknown command " + Quoted(argv[2]));
        std::fputs(command == &app ? app.help().c_str() : command->help("tarv").c_str(), stdout);
        return 0;
    }
    // The parser takes a word such as "---" for a file name.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strncmp(argv[i], "---", 3) == 0)
            return Usage(i > 1 ? commandNamed(argv[1]) : nullptr, "unknown option " + Quoted(argv[i]));
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0)
            return app.exit(error);
        const std::vector<CLI::App*> parsed = app.get_subcommands();
        const CLI::App* command = parsed.empty() ? nullptr : parsed.back();
        return Usage(command, Reword(error, app, command, std::vector<std::string>(argv + 1, argv + argc)));
    }

    tarv::tool::SetVerbosity(verbosity);
    for (const auto& [command, run] : commands) {
        if (command->parsed())
            return run();
    }
    std::string names;
    for (std::size_t i = 0; i < std::size(commands); ++i)
        names += (i == 0 ? "" : i + 1 < std::size(commands) ? ", " : " or ") + commands[i].first->get_name();
    return Usage(nullptr, "a command is required: " + names);
}
} // namespace

int main(int argc, char** argv)
{
    try {
        tarv::tool::PrepareProcess();
        std::vector<std::string> arguments = tarv::tool::CommandLine(argc, argv);
        std::vector<char*> pointers;
        for (std::string& argument : arguments)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        return Run(static_cast<int>(arguments.size()), pointers.data());
    } catch (const tarv::tool::Failure& failure) {
        std::fprintf(stderr, "tarv: %s\n", failure.what());
    } catch (const tarv::tool::BrokenPipe&) {
        // The reader has all it wanted; saying so would only add noise.
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tarv: out of memory\n");
    }
    return RuntimeFailure;
}
