// tarv: enciphers and deciphers files and streams exactly as Sorvane does,
// and provisions and checks the installation's default key.
#include "commands.hpp"
#include "file.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <new>

namespace {
using tarv::tool::CipherOptions;

constexpr int RuntimeFailure = 1;
constexpr int UsageError = 2;

void AddCipherCommand(CLI::App& app, const char* name, const char* description, CipherOptions& options)
{
    CLI::App* command = app.add_subcommand(name, description);
    command->add_option("FILE", options.Input, "File to read; standard input when omitted or -");
    CLI::Option* output =
        command->add_option("-o,--output", options.Output, "File to write; standard output when omitted or -");
    CLI::Option* force = command->add_flag("-f,--force", options.Overwrite, "Overwrite the -o file if it exists");
    command
        ->add_flag("--in-place", options.InPlace,
                   "Rewrite FILE itself: a complete new copy replaces it in one step, so a failure leaves "
                   "the original whole")
        ->excludes(output)
        ->excludes(force);
    command->add_option("--key-file", options.KeyFile,
                        "Use the key on the first line of this file instead of the default key");
    command->footer("The byte at offset i of the input is governed by key position i mod 32, as in one "
                    "Sorvane call over the whole input.");
}

int Run(int argc, char** argv)
{
    CLI::App app{"Enciphers and deciphers text as the Tarv library does, and provisions its default key.",
                 "tarv"};
    app.set_version_flag("--version", "tarv " TARV_VERSION);
    app.footer("What Tarv protects, and what it does not:\n"
               "  Tarv keeps the texts that hosts of its library share from being read at\n"
               "  a glance; it is not modern encryption. Each key position picks one of\n"
               "  nine fixed alphabets, so whoever knows 32 plain symbols at known\n"
               "  positions, one per key position, can work out the key. Nothing detects\n"
               "  a changed text, and a wrong key deciphers to garbage without an error.\n"
               "  For new data that needs confidentiality, use a modern authenticated\n"
               "  cipher.");
    app.require_subcommand(1);

    CipherOptions encipher;
    CipherOptions decipher;
    decipher.Pass = tarv::Direction::Decipher;
    AddCipherCommand(app, "encrypt", "Encipher FILE or standard input", encipher);
    AddCipherCommand(app, "decrypt", "Decipher FILE or standard input", decipher);

    std::optional<std::string> keyOutput;
    CLI::App* keygen = app.add_subcommand(
        "keygen", "Write a new random default key to a new file (mode 0600), by default at the default key's path");
    keygen->add_option("-o,--output", keyOutput, "File to create instead of the default key's path")
        ->check([](const std::string& path) {
            return path == "-" ? std::string("a key is never written to standard output; name a file")
                               : std::string();
        });

    std::optional<std::string> checked;
    CLI::App* keyCheck =
        app.add_subcommand("key-check", "Say where the default key is looked for and whether it would be used");
    keyCheck->add_option("FILE", checked, "Key file to check instead of the default key's");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0)
            return app.exit(error);
        std::fprintf(stderr, "tarv: %s\nRun 'tarv --help' for usage.\n", error.what());
        return UsageError;
    }

    for (CipherOptions* options : {&encipher, &decipher}) {
        if (options->InPlace && options->Input == "-") {
            std::fprintf(stderr, "tarv: --in-place needs the FILE to rewrite\n");
            return UsageError;
        }
    }
    if (app.got_subcommand("encrypt"))
        tarv::tool::RunCipher(encipher);
    else if (app.got_subcommand("decrypt"))
        tarv::tool::RunCipher(decipher);
    else if (*keygen)
        tarv::tool::RunKeygen(keyOutput);
    else if (*keyCheck)
        return tarv::tool::RunKeyCheck(checked);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    tarv::tool::PrepareProcess();
    try {
        return Run(argc, argv);
    } catch (const tarv::tool::Failure& failure) {
        std::fprintf(stderr, "tarv: %s\n", failure.what());
    } catch (const tarv::tool::BrokenPipe&) {
        // The reader has all it wanted; saying so would only add noise.
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tarv: out of memory\n");
    }
    return RuntimeFailure;
}
