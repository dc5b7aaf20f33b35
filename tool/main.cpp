// tarv: enciphers and deciphers files and streams exactly as Sorvane does,
// and provisions and checks the installation's default key.
#include "commands.hpp"
#include "file.hpp"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {
using tarv::tool::CipherOptions;
using tarv::tool::KeyFileForm;

constexpr int RuntimeFailure = 1;
constexpr int UsageError = 2;

constexpr const char ExitStatusNote[] = "Exit status: 0 when the work is done; 1 when it failed (a file, a key file "
                                        "missing, unreadable, unprotected or malformed, a full disk; for key-check: "
                                        "the key would not be used); 2 when the command line is wrong.";

// Each option's line shows its names and the kind of value it takes, FILE
// or KEYFILE; which options exclude which is said once, in the footer.
class HelpFormat : public CLI::Formatter {
public:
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

void AddCipherCommand(CLI::App& app, const char* name, const char* description, CipherOptions& options)
{
    CLI::App* command = app.add_subcommand(name, description);
    command->add_option("FILE", options.Input, "File to read; standard input when omitted or -")
        ->check(NamesAFile);
    CLI::Option* output =
        command->add_option("-o,--output", options.Output, "File to write; standard output when omitted or -")
            ->type_name("FILE")
            ->check(NamesAFile);
    command
        ->add_flag("-f,--force", options.Overwrite,
                   "Replace an existing -o file; with --in-place, rewrite a file that has other names (hard "
                   "links) too, although they keep the old text")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    command
        ->add_flag("--in-place", options.InPlace,
                   "Rewrite FILE itself, a regular file: a complete new copy replaces it in one step, so a "
                   "failure leaves the original whole")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
        ->excludes(output);
    CLI::Option* keygenForm =
        command
            ->add_option("--key-file", options.Key.File,
                         "Use the key in this file, as 'tarv keygen' writes it (32 characters 1 to 9), instead of "
                         "the default key")
            ->type_name("KEYFILE")
            ->check(NamesAFile);
    command
        ->add_option("--host-key-file", options.Key.File,
                     "Use the first line of this file as a host passes its key string: its first 32 characters "
                     "count, and those other than 1 to 9 leave their bytes as they are (says how many)")
        ->type_name("KEYFILE")
        ->check(NamesAFile)
        ->excludes(keygenForm)
        ->each([&options](const std::string&) { options.Key.Form = KeyFileForm::HostString; });
    command->footer(
        "--in-place excludes --output, and --key-file excludes --host-key-file.\n\n"
        "The byte at offset i of the input is governed by key position i mod 32, as in one Sorvane call over "
        "the whole input. A key file must be protected as the default key is (not readable by others).\n\n"
        "Symbolic links: --in-place and -o --force replace the file a link leads to and keep the link, but a "
        "link owned by another user (not root) in a folder that others can write, such as /tmp, is refused: "
        "its owner could point it at any file at any moment, and the tool would replace that file. Name the "
        "file itself instead. The file replaced is always the file read: if its name changes meanwhile, "
        "nothing is replaced. Character devices and FIFOs are written directly.");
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

// The parser's own wording ("1 required TEXT missing") says little to a user.
std::string Reword(const CLI::ParseError& error, const CLI::App& app, const CLI::App* command)
{
    const std::string what = error.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        std::vector<std::string> extras = command != nullptr ? command->remaining() : app.remaining();
        if (extras.empty())
            extras = app.remaining();
        const std::string first = extras.empty() ? std::string() : extras.front();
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
    return what;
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
    app.set_version_flag("--version", "tarv " TARV_VERSION);
    app.formatter(std::make_shared<HelpFormat>());
    // One command a run: after the command word, every word is an argument
    // of that command, even one that names another command.
    app.require_subcommand(0, 1);
    app.footer(std::string(ExitStatusNote) + "\n\n"
               "What Tarv protects, and what it does not:\n"
               "  Tarv keeps the texts that hosts of its library share from being read at\n"
               "  a glance; it is not modern encryption. Each key position picks one of\n"
               "  nine fixed alphabets, so whoever knows 32 plain symbols at known\n"
               "  positions, one per key position, can work out the key. Nothing detects\n"
               "  a changed text, and a wrong key deciphers to garbage without an error.\n"
               "  For new data that needs confidentiality, use a modern authenticated\n"
               "  cipher.");

    CipherOptions encipher;
    CipherOptions decipher;
    decipher.Pass = tarv::Direction::Decipher;
    AddCipherCommand(app, "encrypt", "Encipher FILE or standard input", encipher);
    AddCipherCommand(app, "decrypt", "Decipher FILE or standard input", decipher);

    std::optional<std::string> keyOutput;
    CLI::App* keygen = app.add_subcommand(
        "keygen", "Write a new random default key to a new file (mode 0600), by default at the default key's path");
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
        return Usage(command, Reword(error, app, command));
    }

    for (CipherOptions* options : {&encipher, &decipher}) {
        if (options->InPlace && options->Input == "-")
            return Usage(options == &encipher ? app.get_subcommand("encrypt") : app.get_subcommand("decrypt"),
                         "--in-place needs the FILE to rewrite");
    }
    if (app.got_subcommand("encrypt")) {
        tarv::tool::RunCipher(encipher);
        return 0;
    }
    if (app.got_subcommand("decrypt")) {
        tarv::tool::RunCipher(decipher);
        return 0;
    }
    if (*keygen) {
        tarv::tool::RunKeygen(keyOutput);
        FinishReport();
        return 0;
    }
    if (*keyCheck) {
        const int status = tarv::tool::RunKeyCheck(checked);
        FinishReport();
        return status;
    }
    return Usage(nullptr, "a command is required: encrypt, decrypt, keygen or key-check");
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
