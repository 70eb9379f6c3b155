// The document phases of prompt gathering: project documents, design scratch files and
// the wave's roadmap; explicitly named files; documents of the area's parent folders.
// Each phase first lists what it may take, then reads it through the prompt's files
// (prompt_file.h), so that git is asked once what it ignores of all of them. A file the
// reader refuses is left out; nothing is truncated.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/system_error.h"
#include "engine/prompt/components.h"
#include "engine/prompt/prompt_file.h"

namespace vantorel::engine {

// A file a phase may take: where it is, and the path and source its DocFile gets.
struct DocCandidate {
  std::filesystem::path file;
  std::string path;
  const char* source;
};

// scratch/ (recursively, in listing order), the wave's roadmap (README.md first, then
// sorted), then the top-level Markdown files (sorted). Fails when a listing of scratch/,
// one of its folders, the wave folder or the repository root fails.
[[nodiscard]] std::expected<std::vector<DocCandidate>, SystemError> list_documents(
    const std::string& repo_root, const std::optional<std::string>& wave);

// The named files that exist, are regular, inside the repository, not under .vr, not lock
// files and not named twice.
std::vector<DocCandidate> list_explicit_files(const std::string& repo_root, const std::vector<std::string>& files);

// Markdown files of every parent folder of `area` below the root, shallowest first.
std::vector<DocCandidate> list_area_documents(const std::string& repo_root, const std::string& area);

// Notes every candidate in `files`, to be asked about together.
void note_documents(const std::vector<DocCandidate>& candidates, PromptFiles& files);

// The candidates `files` reads, in order; the others are left out.
std::vector<DocFile> read_documents(const std::vector<DocCandidate>& candidates, PromptFiles& files);

}  // namespace vantorel::engine
