#include "engine/prompt/sections.h"

#include "engine/prompt/tokenizer.h"

namespace vantorel::engine {
namespace {

void add_documents(std::vector<PromptSection>& sections, std::string_view kind, const std::vector<DocFile>& docs) {
  for (const DocFile& doc : docs)
    sections.push_back(PromptSection{std::string(kind), doc.path, doc.source, count_tokens(doc.content)});
}

}  // namespace

std::vector<PromptSection> prompt_sections(const PromptComponents& c) {
  std::vector<PromptSection> sections;
  if (c.vantorel_doc) sections.push_back(PromptSection{"usage", "", "", count_tokens(*c.vantorel_doc)});
  add_documents(sections, "document", c.docs);
  add_documents(sections, "summary", c.summaries);
  add_documents(sections, "area", c.area_docs);
  for (const Direction& direction : c.directions)
    sections.push_back(PromptSection{"direction", direction.name, direction.source, count_tokens(direction.content)});
  if (c.step) sections.push_back(PromptSection{"step", c.step->name, "", count_tokens(c.step->body)});
  if (c.diff) sections.push_back(PromptSection{"diff", "", diff_tier_name(c.diff_tier), count_tokens(*c.diff)});
  add_documents(sections, "file", c.files);
  if (c.clipboard) sections.push_back(PromptSection{"clipboard", "", "", count_tokens(*c.clipboard)});
  return sections;
}

}  // namespace vantorel::engine
