// TARROW.EXE started from a host shell: the machine is built from the host
// environment, the program loaded into it as DOS would, and run.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "downloader/tarrow.h"
#include "platform/machine.h"
#include "platform/tcpip.h"

#ifndef TARROW_DEFAULT_SERVER
#define TARROW_DEFAULT_SERVER "repository.invalid"
#endif

extern char** environ;

namespace {

// The DOS the user runs is set up for the language they asked for, so that
// a translated text shows in the code page it was written in.
uint16_t country_of_language(const char* lang) {
    std::string_view l = lang ? lang : "";
    auto is = [&](std::string_view code) {
        return l.size() >= 2 && (l[0] | 0x20) == code[0] && (l[1] | 0x20) == code[1];
    };
    if (is("pl")) return platform::country_poland;
    if (is("tr")) return platform::country_turkey;
    if (is("sl")) return platform::country_slovenia;
    if (is("sv")) return platform::country_sweden;
    return platform::country_neutral;
}

}  // namespace

int main(int argc, char** argv) {
    // A setting that cannot be used stops the program before it touches
    // the terminal.
    if (auto problem = platform::check_settings(std::getenv)) {
        std::fprintf(stderr, "%s: %s\n", "TARROW.EXE", problem->c_str());
        return 2;
    }
    std::string exe = platform::own_host_executable();
    std::string folder = platform::host_folder_of(exe);
    auto settings = platform::machine_settings::from_host_environment(folder);
    platform::machine m(settings, platform::make_terminal_backend(0, 1, 2),
                        country_of_language(std::getenv("LANG")));

    platform::program_image image;
    image.dos_path = m.dos_path_of_host(exe).value_or("Z:\\TARROW.EXE");
    image.mcb_name = "TARROW";
    uint16_t psp = m.load_program(image, m.environment_from_host(environ),
                                  m.command_tail_from_host(argc, argv));
    if (psp == 0) return 1;

    auto kit = platform::make_socket_kit();
    std::string server = settings.tarrow_server.empty() ? std::string(TARROW_DEFAULT_SERVER)
                                                        : settings.tarrow_server;
    return downloader::tarrow_main(m, psp, *kit, server);
}
