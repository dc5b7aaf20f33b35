// tarv: enciphers and deciphers files and streams exactly as Sorvane does,
// and provisions and checks the installation's default key.
#include "commands.hpp"
#include "cipher/dispatch.hpp"
#include "failure.hpp"
#include "file.hpp"
#include "process.hpp"
#include "report.hpp"

#include "protects.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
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

// The one text of the exit status; tarv(1) holds it word for word.
constexpr const char ExitStatusNote[] =
    "Exit status: 0 when the work is done; 1 when it failed and said why on standard error, as "
    "\"tarv: FILE: reason\" (a file, in a run over many files any one of them, the others done all the same; a key "
    "file missing, unreadable, unprotected or malformed; a full disk; a closed standard stream or output pipe; a "
    "report of keygen or key-check that cannot be written; for key-check: the key would not be used); 2 when the "
    "command line is wrong (an unknown command or option, an option given twice, a missing value, an empty file "
    "name).";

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

// --key-file and --host-key-file, their names after prefix ("old-" makes
// --old-key-file), into key; each description is use + what the option
// takes + instead.
void AddKeyOptions(CLI::App* command, const std::string& prefix, const std::string& use, const std::string& instead,
                   tarv::tool::KeySource& key)
{
    CLI::Option* keygenForm =
        command
            ->add_option("--" + prefix + "key-file", key.File,
                         use + " the key in this file, as 'tarv keygen' writes it (32 characters 1 to 9), " +
                             instead)
            ->type_name("KEYFILE")
            ->check(NamesAFile);
    command
        ->add_option("--" + prefix + "host-key-file", key.File,
                     use + " the first line of this file as a host passes its key string: its first 32 "
                           "characters count, and those other than 1 to 9 leave their bytes as they are (says how "
                           "many), " +
                         instead)
        ->type_name("KEYFILE")
        ->check(NamesAFile)
        ->excludes(keygenForm)
        ->each([&key](const std::string&) { key.Form = KeyFileForm::HostString; });
}

// The options of every command that rewrites files.
void AddFileOptions(CLI::App* command, tarv::tool::FileOptions& files, Verbosity& verbosity, const char* force)
{
    command->add_option("FILE", files.Names, "Files to read; standard input when omitted or -")
        ->check(NamesAFile);
    command->add_flag("-f,--force", files.Force, force)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    command
        ->add_flag("-r,--recursive", files.Recursive,
                   "Rewrite the regular files in each FILE that is a folder, and in its folders; symbolic links "
                   "in it are not followed")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    command
        ->add_flag("--binary", files.Binary,
                   "Rewrite in place a file that holds NUL bytes too; without it such a file is taken for a binary "
                   "file and left as it is (refused when named, passed over by -r), as its lower-case bytes would "
                   "come back as capitals")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    command
        ->add_flag("--include-key-files", files.KeyShaped,
                   "Rewrite also a file that holds exactly a key as 'tarv keygen' writes it (32 characters 1 to 9 "
                   "and a line end), which is otherwise taken for a key and left as it is, since every text under "
                   "that key would be lost; a key file the run uses is never rewritten")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    CLI::Option* quiet =
        command->add_flag_callback("-q,--quiet", [&verbosity] { verbosity = Verbosity::Quiet; }, "Show errors only")
            ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    command
        ->add_flag_callback("-v,--verbose", [&verbosity] { verbosity = Verbosity::Verbose; },
                            "Name each file on standard output as it is done")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
        ->excludes(quiet);
}

constexpr const char LinkNote[] =
    "Symbolic links: a rewrite replaces the file a link leads to and keeps the link, but a link owned by another "
    "user (not root) in a folder that others can write, such as /tmp, is refused: its owner could point it at "
    "any file at any moment, and the tool would replace that file; so is a link of anyone's in a folder that "
    "others can write and that is not sticky, where anyone could swap it. Name the file itself instead. The file "
    "replaced is always the file read: if its name changes meanwhile, nothing is replaced. A rewritten file "
    "keeps its owner, group, permissions and ACLs.";

constexpr const char DecipherNote[] =
    "Deciphering (decrypt, rekey) refuses a text with a lower-case letter where the key character is 1 to 9: enciphering "
    "turns letters there into capitals, so such a text was never enciphered with this key, and deciphering it "
    "would garble it for good. With --in-place or -o nothing of it is written; to standard output the run stops "
    "before the 64 KiB that hold the letter; -r goes on with the next file.";

constexpr const char RunNote[] =
    "Each file once, and never a key: the files are all found before the first is rewritten, and a file reached "
    "twice (named again, through another name or a link, or in folders that overlap) is rewritten once, with a "
    "note. A file that holds a key of the run (the default key's file, or a key file given) is never rewritten "
    "nor written as -o, nor is one that holds exactly a key as 'tarv keygen' writes it unless --include-key-files "
    "is given: -r leaves such a file out (-v names it), and naming it is an error. -r opens each folder from the "
    "one above it without following links, and reaches it again the same way, checked to be the folder it "
    "listed, so a folder swapped for a link meanwhile leads nowhere: its files are left as they are and "
    "reported. On Windows, -r enters at most 512 folders deep.";

CLI::App* AddCipherCommand(CLI::App& app, const char* name, const char* description, CipherOptions& options,
                           Verbosity& verbosity)
{
    CLI::App* command = app.add_subcommand(name, description);
    AddFileOptions(command, options.Files, verbosity,
                   "Replace an existing -o file; with --in-place, rewrite a file that has other names (hard links) "
                   "too, although they keep the old text");
    CLI::Option* output =
        command->add_option("-o,--output", options.Output, "File to write; standard output when omitted or -")
            ->type_name("FILE")
            ->check(NamesAFile);
    command
        ->add_flag("--in-place", options.InPlace,
                   "Rewrite each FILE itself, a regular file: a complete new copy replaces it in one step, so a "
                   "failure leaves the original whole; one that fails does not stop the others")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
        ->excludes(output);
    AddKeyOptions(command, "", "Use", "instead of the default key", options.Key);
    command->footer(
        "--in-place excludes --output, --key-file excludes --host-key-file, and --quiet excludes --verbose. "
        "-o and standard output take one FILE; --in-place takes any number, and -r needs it.\n\n"
        "The byte at offset i of the input is governed by key position i mod 32, as in one Sorvane call over "
        "the whole input. A key file must be protected as the default key is (not readable by others).\n\n"
        "An -o file is written under its name only once it is complete, and belongs to the user running the "
        "tool. No one may read it who may not read the input file: it gets the input's group with the input's "
        "permissions, and the input's ACL as an ACL, or the owner's permissions alone when you are not in the "
        "input's group; no entry of the folder's default ACL stays on it (0666 less the umask from a pipe). "
        "Character devices and FIFOs are written directly, but not one of another user in a folder that others "
        "can write.\n\n" +
        std::string(DecipherNote) + "\n\n" + std::string(LinkNote) + "\n\n" + RunNote);
    return command;
}

CLI::App* AddRekeyCommand(CLI::App& app, tarv::tool::RekeyOptions& options, Verbosity& verbosity)
{
    CLI::App* command = app.add_subcommand(
        "rekey", "Decipher each FILE under the old key and encipher it under the new one, in one pass");
    AddFileOptions(command, options.Files, verbosity,
                   "Rewrite a file that has other names (hard links) too, although they keep the old text");
    AddKeyOptions(command, "old-", "Decipher with", "instead of the default key", options.Old);
    AddKeyOptions(command, "new-", "Encipher with", "instead of the default key", options.New);
    command->footer(
        "--old-key-file excludes --old-host-key-file, --new-key-file excludes --new-host-key-file, and --quiet "
        "excludes --verbose.\n\n"
        "Each FILE is rewritten in place, whole or not at all, as encrypt --in-place rewrites it; without FILE, "
        "standard input goes to standard output. The plain text stays in memory and never reaches a disk. The "
        "same key on both sides is refused.\n\n" +
        std::string(DecipherNote) + "\n\n" + std::string(LinkNote) + "\n\n" + RunNote);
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
    CLI::App app{"Enciphers and deciphers text as the Tarv library does, and provisions its default key.",
                 "tarv"};
    app.set_version_flag("--version", [] {
        return std::string("tarv " TARV_VERSION "\nFree software under the MIT licence, without warranty.\nKernel: ") +
               tarv::ActiveKernel().Name;
    });
    app.formatter(std::make_shared<HelpFormat>());
    // One command a run: after the command word, every word is an argument
    // of that command, even one that names another command.
    app.require_subcommand(0, 1);
    app.footer(std::string(ExitStatusNote) + "\n\n" + ProtectsNote);

    CipherOptions encipher;
    CipherOptions decipher;
    decipher.Direction = tarv::Direction::Decipher;
    Verbosity verbosity = Verbosity::Normal;
    CLI::App* encrypt = AddCipherCommand(app, "encrypt", "Encipher FILE or standard input", encipher, verbosity);
    CLI::App* decrypt = AddCipherCommand(app, "decrypt", "Decipher FILE or standard input", decipher, verbosity);
    tarv::tool::RekeyOptions rekey;
    CLI::App* rekeyCommand = AddRekeyCommand(app, rekey, verbosity);

    std::optional<std::string> keyOutput;
    CLI::App* keygen = app.add_subcommand(
        "keygen", "Write a new random default key to a new file (mode 0600), by default at the default key's path");
    keygen->footer("The key is kept only where the library would use it: in folders that only its owner or root "
                   "can change, reached through no link that others could swap ('tarv key-check' says the same of "
                   "any key file); elsewhere it is removed again. Where the default key's path cannot be written, "
                   "write a key with -o FILE and point TARV_DEFAULT_KEY_FILE at it.");
    keygen->add_option("-o,--output", keyOutput, "File to create instead of the default key's path")
        ->type_name("FILE")
        ->check([](const std::string& path) {
            return path == "-" ? std::string("a key is never written to standard output; name a file")
                               : NamesAFile(path);
        });

    std::optional<std::string> checked;
    CLI::App* keyCheck =
        app.add_subcommand("key-check", "Say where the default key is looked for and whether it would be used");
    keyCheck->add_option("FILE", checked, "Key file to check instead of the default key's")->check(NamesAFile);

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
