/*
 * Builds the prompt text from PromptComponents by wrapping each present part in <vr:name> elements
 * under a one-line heading and joining the sections with blank lines in a fixed order.
 * content_pieces lists the same parts as raw pieces with kind, path and source. token_count sums
 * count_tokens over those pieces only, so headings, tags, the run-mode sentence and the wave
 * section are not counted. with_task appends the task element to a finished prompt.
 */
#include "engine/prompt/format.h"

#include <utility>
#include <vector>

#include "base/files.h"
#include "engine/prompt/tokenizer.h"

namespace vantorel::engine {
namespace {

// "<vr:{name}>\n{content}\n</vr:{name}>"
std::string element(std::string_view name, std::string_view content) {
  std::string text;
  // The 16 covers the fixed characters "<vr:", ">\n", "\n</vr:" and ">", which add up to 13.
  text.reserve(content.size() + 2 * name.size() + 16);
  text.append("<vr:").append(name).append(">\n").append(content).append("\n</vr:").append(name).append(">");
  return text;
}

// The last component of a '/'-separated path without its final extension.
std::string_view file_stem(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // A path ending in "/" has an empty last component, so the whole path is kept as the element
  // name.
  if (name.empty()) return path;
  // "roadmap/w1/README.md" gives "README", which becomes the element <vr:README>.
  return stem_of(name);
}

std::string document_items(const std::vector<DocFile>& docs) {
  std::string items;
  for (const DocFile& doc : docs) {
    if (!items.empty()) items.append("\n\n");
    items.append(element(file_stem(doc.path), doc.content));
  }
  return items;
}

std::string summary_items(const std::vector<DocFile>& summaries) {
  std::string items;
  for (const DocFile& summary : summaries) {
    if (!items.empty()) items.append("\n\n");
    // Summaries keep their full path in an attribute instead of becoming element names. The path
    // is inserted without escaping.
    items.append("<vr:summary path=\"")
        .append(summary.path)
        .append("\">\n")
        .append(summary.content)
        .append("\n</vr:summary>");
  }
  return items;
}

std::string directions_section(const std::vector<Direction>& directions) {
  // A single direction gets a singular heading and no <vr:directions> wrapper.
  if (directions.size() == 1)
    return "Direction for this work.\n\n" + element("direction:" + directions[0].name, directions[0].content);
  std::string items;
  for (const Direction& direction : directions) {
    // Inside the wrapper, directions are separated by one newline, not a blank line.
    if (!items.empty()) items.append("\n");
    items.append(element("direction:" + direction.name, direction.content));
  }
  return "Directions for this work.\n\n" + element("directions", items);
}

std::string changes_text(const PromptComponents& components) {
  std::vector<std::string> parts;
  // The diff comes first and the named files come after it, under the same "Changes" section.
  if (components.diff) parts.push_back(element("diff", *components.diff));
  if (!components.files.empty()) {
    std::string block = "Reference files for this task. Includes parent documentation for context.\n<vr:files>";
    for (const DocFile& file : components.files)
      block.append("\n<vr:file path=\"").append(file.path).append("\">\n").append(file.content).append("\n</vr:file>");
    block.append("\n</vr:files>");
    parts.push_back(std::move(block));
  }
  std::string text;
  for (const std::string& part : parts) text.append(text.empty() ? "" : "\n\n").append(part);
  return text;
}

constexpr std::string_view auto_mode_sentence =
    "Run mode is auto (headless). Proceed without pausing for questions. If you need clarification, make the best "
    "assumption you can and append any open questions to `scratch/questions.md`.";
constexpr std::string_view interactive_mode_sentence =
    "Run mode is interactive. This is a conversation\u2014ask questions, propose approaches, and wait for feedback "
    "before taking major actions.";

}  // namespace

std::string format_prompt(const PromptComponents& c) {
  std::vector<std::string> sections;
  if (c.vantorel_doc) sections.push_back(element("vantorel", *c.vantorel_doc));
  // Only the exact values "auto" and "interactive" add a sentence, and any other run mode adds
  // none.
  if (c.run_mode == "auto") sections.emplace_back(auto_mode_sentence);
  if (c.run_mode == "interactive") sections.emplace_back(interactive_mode_sentence);
  if (c.wave)
    sections.push_back("<vr:wave name=\"" + *c.wave + "\">\nYou are building toward the " + *c.wave +
                       " program of work.\nRoadmap context is included in docs below.\n</vr:wave>");
  if (!c.docs.empty())
    sections.push_back(
        "Repository documentation. Follow STYLE carefully. May include design artifacts (scratch/) and internal "
        "docs (reports/).\n\n" +
        element("docs", document_items(c.docs)));
  if (!c.summaries.empty())
    sections.push_back("Pre-generated codebase summaries.\n\n" + element("summaries", summary_items(c.summaries)));
  if (!c.area_docs.empty())
    sections.push_back("Area docs for `" + c.area.value_or("area") +
                       "`. Architectural context from parent directories.\n\n" +
                       element("area", document_items(c.area_docs)));
  if (!c.directions.empty()) sections.push_back(directions_section(c.directions));
  if (c.step) sections.push_back("The step.\n\n" + element("step:" + c.step->name, c.step->body));
  // Named files alone are enough to open the changes section, even with no diff.
  if (c.diff || !c.files.empty())
    sections.push_back("Changes on this branch (diff against main).\n\n" + changes_text(c));
  if (c.working_changes)
    sections.push_back("Working changes, not committed yet (against HEAD; untracked files by name).\n\n" +
                       element("working_changes", *c.working_changes));
  if (c.review)
    sections.push_back("The review of this branch's pull request: what reviewers asked that is still open.\n\n" +
                       element("review", *c.review));
  if (c.clipboard) sections.push_back("Content from clipboard.\n\n" + element("clipboard", *c.clipboard));
  if (c.standard_input)
    sections.push_back("Content from standard input (piped to vr).\n\n" + element("stdin", *c.standard_input));
  if (c.message) sections.push_back("Additional instructions from user.\n\n" + element("message", *c.message));

  std::size_t size = 0;
  // The estimate adds two characters for every section, one more separator than the join needs, so
  // the single reserve is large enough.
  for (const std::string& section : sections) size += section.size() + 2;
  std::string prompt;
  prompt.reserve(size);
  for (const std::string& section : sections) prompt.append(prompt.empty() ? "" : "\n\n").append(section);
  return prompt;
}

std::vector<PromptPiece> content_pieces(const PromptComponents& c) {
  std::vector<PromptPiece> pieces;
  const auto documents = [&](std::string_view kind, const std::vector<DocFile>& docs) {
    for (const DocFile& doc : docs) pieces.push_back({kind, doc.path, doc.source, doc.content});
  };
  // The vantorel document is counted under the kind "usage", with no path or source.
  if (c.vantorel_doc) pieces.push_back({"usage", "", "", *c.vantorel_doc});
  documents("document", c.docs);
  documents("summary", c.summaries);
  documents("area", c.area_docs);
  for (const Direction& direction : c.directions)
    pieces.push_back({"direction", direction.name, direction.source, direction.content});
  if (c.step) pieces.push_back({"step", c.step->name, "", c.step->body});
  // The diff's source is the name of its tier, so a shortened diff shows which tier it came from.
  if (c.diff) pieces.push_back({"diff", "", diff_tier_name(c.diff_tier), *c.diff});
  documents("file", c.files);
  if (c.working_changes) pieces.push_back({"working changes", "", "", *c.working_changes});
  if (c.review) pieces.push_back({"review", "", "", *c.review});
  if (c.clipboard) pieces.push_back({"clipboard", "", "", *c.clipboard});
  if (c.standard_input) pieces.push_back({"standard input", "", "", *c.standard_input});
  return pieces;
}

std::uint64_t token_count(const PromptComponents& c) {
  std::uint64_t total = 0;
  // The total counts only the raw texts, so it is lower than the token count of format_prompt's
  // output.
  for (const PromptPiece& piece : content_pieces(c)) total += count_tokens(piece.text);
  return total;
}

std::string with_task(const std::string& prompt, const std::string& task) {
  // The task is added last, after every section, separated by a blank line.
  return prompt + "\n\n<vr:task>\n" + task + "\n</vr:task>";
}

}  // namespace vantorel::engine
