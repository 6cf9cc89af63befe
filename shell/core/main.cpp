// COMMAND.COM started from a host shell: build the machine it runs on from
// the host environment, load the shell as DOS would, and run it.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/file_system_confined.h"
#include "platform/host_signals.h"
#include "platform/machine.h"
#include "shell/core/dispatch.h"
#include "shell/messages/build_texts.h"
#include "shell/state/shell_state.h"

extern char** environ;

namespace {

// The shell's image as DOS would load it: about 80 KiB with its PSP.
constexpr uint16_t shell_image_paragraphs = 0x1400;

}  // namespace

int main(int argc, char** argv) {
    // A standard handle may be a host pipe whose reader has gone: writes
    // then fail with an error DOS reports, instead of ending the shell.
    signal(SIGPIPE, SIG_IGN);
#if defined(BRANNIX_LANGUAGE_TR)
    const shell::build_texts& texts = shell::turkish_build_texts();
#elif defined(BRANNIX_LANGUAGE_SL)
    const shell::build_texts& texts = shell::slovene_build_texts();
#elif defined(BRANNIX_LANGUAGE_SV)
    const shell::build_texts& texts = shell::swedish_build_texts();
#else
    const shell::build_texts& texts = shell::polish_build_texts();
#endif
    // A setting that cannot be used stops the program before it touches
    // the terminal.
    if (auto problem = platform::check_settings(std::getenv)) {
        std::fprintf(stderr, "%s: %s\n", "COMMAND.COM", problem->c_str());
        return 2;
    }
    std::string exe = platform::own_host_executable();
    std::string folder = platform::host_folder_of(exe);
    auto settings = platform::machine_settings::from_host_environment(folder);
    // Said once, by the first shell, and never silently weaker.
    if (std::string notice = platform::confinement_notice(); !notice.empty() && !settings.child) {
        std::fprintf(stderr, "%s\n", notice.c_str());
    }
    platform::machine m(settings,
                        platform::make_terminal_backend(settings.console_descriptors[0],
                                                        settings.console_descriptors[1],
                                                        settings.console_descriptors[2]),
                        texts.country);
    // Ended by the host (SIGTERM, SIGHUP), the shell leaves no temporary
    // file behind and gives the terminal back.
    platform::end_cleanly_on_host_signals();

    platform::program_image image;
    image.dos_path = m.dos_path_of_host(exe).value_or("Z:\\COMMAND.COM");
    image.mcb_name = "COMMAND";
    image.image_paragraphs = shell_image_paragraphs;
    if (!m.load_program(image, m.environment_from_host(environ),
                        m.command_tail_from_host(argc, argv)))
        return 1;

    shell::shell_state sh(m, texts);
    return shell::shell_main(sh);
}
