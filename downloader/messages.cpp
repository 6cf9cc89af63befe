/*
 * Holds the built-in English texts as a constant table of ids and strings. The language catalogue
 * copies them into its records when it is constructed, and make_lng measures the translations
 * against the same table.
 */
#include "downloader/messages.h"

#include <array>

namespace downloader::msg {

namespace {

// The count must follow the entries: one too low does not compile, one too high adds empty entries
// at the end. A new id, or a changed conversion such as %ld to %d, must also go into each language
// source, or make_lng refuses it.
constexpr std::array<builtin_text, 26> english{{
    {usage_intro, "tarrow is the Kelvane package downloader."},
    {usage_search, "usage:  tarrow search <term>"},
    {usage_pull, "        tarrow pull <package>"},
    {usage_pull_version, "        tarrow pull <package>-<version>"},
    {usage_pullsrc, "        tarrow pullsrc <package>"},
    {usage_pullsrc_version, "        tarrow pullsrc <package>-<version>"},
    {usage_checkup, "        tarrow checkup"},
    {usage_actions, "actions:"},
    {action_search, "search   - asks remote repository for the list of matching packages"},
    {action_pull, "pull     - downloads package into current directory"},
    {action_checkup, "checkup  - lists updates available for your system"},
    {downloaded, "Downloaded %ld KiB into %s (BSUM: %04X)"},
    {dosdir_unset, "ERROR: variable %DOSDIR% is not set"},
    {packages_dir_unreadable, "ERROR: could not access the %DOSDIR%\\packages directory"},
    {connect_failed, "ERROR: failed to connect to %s"},
    {query_send_failed, "ERROR: failed to send a HTTP query to the remote server"},
    {post_send_failed, "ERROR: failed to send POST data to remote server"},
    {tcp_error, "ERROR: TCP communication error #%d"},
    {file_create_failed, "ERROR: failed to create file %s"},
    {file_write_failed, "ERROR: failed to write data to file %s after %ld bytes"},
    {timeout, "ERROR: timeout while waiting for data"},
    {out_of_memory, "ERROR: out of memory"},
    {file_exists, "ERROR: file %s already exists"},
    {network_init_failed, "ERROR: network subsystem initialization failed"},
    {dns_failed, "ERROR: DNS resolution failed"},
    {device_name, "ERROR: %s is the name of a device, not of a file"},
}};

}  // namespace

// The span refers to static data, so it stays valid for the whole run.
std::span<const builtin_text> english_texts() {
    return english;
}

}  // namespace downloader::msg
