// Our marked section of the system hosts file, which sends every blocked
// name to the unroutable address of each address family. Every line outside
// the section belongs to the user or other programs and is kept as it was.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quellin-core/result.h"
#include "quellin-platform/file_system.h"
#include "quellin-service/enforcer/enforce_error.h"

namespace quellin {

inline constexpr std::string_view kSectionStart = "# >>> ORVANE-QUELLIN START (do not edit) >>>";
inline constexpr std::string_view kSectionEnd = "# <<< ORVANE-QUELLIN END <<<";

// The section's lines, markers included: for each name "0.0.0.0 <name>" and
// ":: <name>". A name longer than 253 bytes or with a byte other than an
// ASCII letter, digit, '-' or '.' gets no lines: it could otherwise break
// the file's syntax or add entries nobody asked for.
std::vector<std::string> render_section(const std::vector<std::string>& hosts);

// The lines between the markers of render_section(hosts), each ending in a
// line feed, as one text.
std::string render_section_body(const std::vector<std::string>& hosts);
// The same into `body`, whose memory is used again.
void render_section_body(const std::vector<std::string>& hosts, std::string& body);

// Whether `text` is UTF-8 and holds exactly one start and one end marker,
// each alone on its line as the writer puts it, with exactly `body` (host
// lines, as render_section_body gives them) between them. True
// means that read_section gives the lines of `body`; false tells nothing,
// and the file is to be read line by line. For the check that runs every
// few seconds, which then costs little more than reading the file.
bool holds_section_body(std::string_view text, std::string_view body);

// Whether the lines inside every section of `text`, in file order, are
// exactly the lines of `body` (as render_section_body gives them): what
// comparing read_section's lines with them tells, without a list of lines.
// Nothing when the text holds no start marker line. The text must be UTF-8.
Result<std::optional<bool>, EnforceError> section_holds(std::string_view text, std::string_view body);

// The file's lines: split at each line feed, one carriage return before it
// dropped; a last line without a line feed counts. The text must be UTF-8.
Result<std::vector<std::string>, EnforceError> split_hosts_lines(std::string_view text);

// The lines inside every section, in file order; none when the file has no
// start marker. A start without an end runs to the end of the file.
Result<std::optional<std::vector<std::string>>, EnforceError> read_section(
    FileSystem& files, const std::filesystem::path& hosts_path);
// The same from the file's text.
Result<std::optional<std::vector<std::string>>, EnforceError> section_of(std::string_view text);

// Every line of the file outside sections. Stray end markers are dropped too.
Result<std::vector<std::string>, EnforceError> strip_section(
    FileSystem& files, const std::filesystem::path& hosts_path);

// Replaces the hosts file with `lines`, each ending in a line feed (with a
// carriage return before it when the line ends in one, so that
// split_hosts_lines gives the line back as it was), after
// copying the current file to hosts.backup in the data folder. The file is
// replaced whole (see replace_file), keeping its mode and owner, so a crash
// never leaves it half-written. Callers that read, change and write the file
// hold the hosts lock (hosts_lock_path) throughout.
// With `section_body` (as render_section_body gives it), our section
// follows the lines: the start marker, the body and the end marker.
Result<void, EnforceError> write_hosts(FileSystem& files, const std::filesystem::path& hosts_path,
                                       const std::filesystem::path& data_dir,
                                       const std::vector<std::string>& lines,
                                       std::optional<std::string_view> section_body = std::nullopt);

// The hosts file of text `text` as write_hosts(strip_section of it,
// section_body) writes it, into `content` (whose memory is used again), in
// one pass and without a list of lines. True when `text` holds a start
// marker line (read_section gives a section). The text must be UTF-8.
Result<bool, EnforceError> render_hosts_file(std::string_view text, std::optional<std::string_view> section_body,
                                             std::string& content);

// The second half of write_hosts: `old`, the file as it is, is copied to
// hosts.backup (mode 0600), and then `content` replaces the file.
Result<void, EnforceError> replace_hosts(FileSystem& files, const std::filesystem::path& hosts_path,
                                         const std::filesystem::path& data_dir, std::string_view old,
                                         std::string_view content);

// The lock file that every writer of the hosts file takes: the service, and
// the reset and uninstall verbs.
std::filesystem::path hosts_lock_path(const std::filesystem::path& data_dir);

}  // namespace quellin
