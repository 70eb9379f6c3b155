// Trust in a repository's own configuration file. A clone is someone else's text: the keys
// of its `.vr/config.yaml` that run a program or widen what an agent may do take effect only
// once the user has trusted that file's exact content. The record of what the user trusted
// lives in their home (`.vr/trusted.json`), one entry per repository with the SHA-256 of the
// content trusted, so a changed file is untrusted again. The home file is always trusted.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/errors.h"

namespace vantorel::engine {

// A key of the repository file that needs trust, and what it does, in words for the user.
struct GatedKey {
  std::string_view name;
  std::string_view effect;
};

// Every key that runs a program or hands an agent more than the repository's text. A later
// key of that kind belongs here: this table is the whole of what trust gates.
inline constexpr std::array<GatedKey, 7> gated_keys{{
    {"lint_check", "runs this shell command on every commit, pull request and land"},
    {"yolo", "lets every agent skip its permission prompts: it may run any command and write anywhere"},
    {"chrome", "hands agents your browser"},
    {"paste", "sends your clipboard to the agents of the workflows"},
    {"agent_model", "picks which vendor's agent receives your code"},
    {"allow",
     "lets headless agents run these commands without asking (a test command runs code the agent may have "
     "written)"},
    {"review", "lets comments of people without write access to the repository into agents' prompts"},
}};

bool is_gated_key(std::string_view key);

// What the user has said about a repository file that sets gated keys.
enum class TrustState {
  not_needed,  // no repository file, or it sets no gated key (or does not load at all)
  trusted,     // this exact content was trusted
  untrusted,   // never trusted
  changed,     // trusted once, but the content differs from what was trusted
};

const char* trust_state_name(TrustState state);

// A gated key the repository file sets, and its value as the file gives it (a text as is,
// true/false, null).
struct GatedSetting {
  std::string key;
  std::string value;
};

// The trust of one repository file, decided where the configuration is merged.
struct RepositoryTrust {
  TrustState state = TrustState::not_needed;
  std::vector<GatedSetting> gated;  // in the file's order
  std::string sha256;               // of the file's whole content; empty without a file
  std::string repository;           // how the record names the repository
  std::string record_error;         // why the record could not be read; empty otherwise
};

// One entry of the record.
struct TrustEntry {
  std::string repository;
  std::string sha256;
  std::string trusted_at;  // UTC, "2025-01-31T09:15:00Z"
};

// Lower-case hexadecimal SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);

// The repository `root` (the folder holding `.vr/config.yaml`) belongs to, as the record
// names it: the main checkout when `root` is a linked worktree (read from its `.git` file
// and the `commondir` it points to, without starting git), else the canonical path of
// `root` (`root` itself when it cannot be resolved).
std::filesystem::path trusted_repository(const std::filesystem::path& root);

// `.vr/trusted.json` under `home`.
std::filesystem::path trust_record_path(const std::filesystem::path& home);

// The record's entries, none when it does not exist. Fails with a text naming the record
// when it cannot be read or is not a trust record.
[[nodiscard]] std::expected<std::vector<TrustEntry>, EngineError> read_trust_record(const std::filesystem::path& home);

// The trust of the repository file of `root` whose whole content is `content` and whose
// gated keys are `gated`. The record is read only when `gated` is not empty; without a home,
// or with a record that cannot be read, nothing is trusted (and record_error says why).
RepositoryTrust repository_trust(const std::optional<std::filesystem::path>& home, const std::filesystem::path& root,
                                 std::string_view content, std::vector<GatedSetting> gated);

// Records that the user trusts the repository file of `root` with the content whose
// SHA-256 is `sha256`, replacing the repository's earlier entry. Fails, recording nothing,
// when there is no home, the file is missing or its content no longer has that hash (it
// changed after it was shown), the repository's path is not UTF-8, the record cannot be
// read (it is never overwritten then) or cannot be written.
[[nodiscard]] std::expected<TrustEntry, EngineError> trust_repository_file(
    const std::optional<std::filesystem::path>& home, const std::filesystem::path& root, std::string_view sha256);

// Removes the repository's entry; false when it had none. Fails as trust_repository_file
// does when the record cannot be read or written.
[[nodiscard]] std::expected<bool, EngineError> revoke_trust(const std::optional<std::filesystem::path>& home,
                                                            const std::filesystem::path& root);

}  // namespace vantorel::engine
