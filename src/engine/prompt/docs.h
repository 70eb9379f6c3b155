// The document phases of prompt gathering: project documents, design scratch files and
// the wave's roadmap; explicitly named files; documents of the area's parent folders.
// Single unreadable or non-UTF-8 files are skipped; nothing is truncated.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/system_error.h"
#include "engine/prompt/components.h"

namespace vantorel::engine {

// scratch/ (recursively, in listing order), the wave's roadmap (README.md first, then
// sorted), then the top-level Markdown files (sorted). Fails when a listing of scratch/,
// one of its folders, the wave folder or the repository root fails.
[[nodiscard]] std::expected<std::vector<DocFile>, SystemError> gather_documents(const std::string& repo_root,
                                                                                const std::optional<std::string>& wave);

// The named files that exist, are regular, not under .vr, not lock files, not ignored
// by the top-level .gitignore, not named twice, and are UTF-8 text without NUL bytes.
std::vector<DocFile> gather_explicit_files(const std::string& repo_root, const std::vector<std::string>& files);

// Markdown files of every parent folder of `area` below the root, shallowest first.
std::vector<DocFile> gather_area_documents(const std::string& repo_root, const std::string& area);

}  // namespace vantorel::engine
