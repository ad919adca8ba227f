// The release document: what the update server answers (status 200) when a
// newer release exists for this installation. The server answers 204 when
// there is none. One JSON object, UTF-8:
//
//   {
//     "version": "0.2.0",
//     "notes": "What changed, shown to the user.",
//     "pub_date": "2026-12-01T09:00:00Z",
//     "platforms": {
//       "linux-x86_64": {
//         "url": "https://downloads.example/quellin-0.2.0-x86_64",
//         "signature": "dW50cnVzdGVkIGNvbW1lbnQ6..."
//       },
//       "linux-aarch64": { "url": "...", "signature": "..." }
//     }
//   }
//
// - version: required; a semantic version (semver.h). The updater takes the
//   release only when it is newer than the running program.
// - notes: optional; a text or null.
// - pub_date: optional; an RFC 3339 date-time text, or null.
// - platforms: required; one entry per platform, keyed "{target}-{arch}"
//   ("linux-x86_64", "linux-aarch64"). The running platform's entry must be
//   there; the others are not looked at.
//   - url: required; the installer's absolute http or https address. The
//     installer is one executable file started with "--quiet" (and
//     "--relaunch" when it should start the program again once done).
//   - signature: required; the base64 of the installer's whole minisign
//     signature file (as `minisign -S` writes it, prehashed or legacy),
//     made with the key whose public half is built into the program.
// Members not named here are ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quellin-core/result.h"
#include "quellin-desktop/updater/minisign.h"
#include "quellin-desktop/updater/semver.h"

namespace quellin {

struct ReleaseDocument {
  std::string version;  // as written, e.g. "0.2.0"
  SemVer semver;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // The running platform's entry.
  std::string url;
  std::string signature;  // as written: base64 of the signature file
};

// Reads the document and picks the entry of `platform` ("linux-x86_64").
// Errors say what is wrong, e.g. "release document: missing field `version`",
// "release version `1.2` is not a semantic version", "release has no
// installer for linux-aarch64".
Result<ReleaseDocument, std::string> read_release_document(std::string_view text, std::string_view platform);

// True for an absolute http or https address with a host: the only kinds
// the updater fetches.
bool is_http_address(std::string_view address);

}  // namespace quellin
