#include "engine/prompt/gather.h"

#include <chrono>

#include "base/log.h"
#include "base/result.h"
#include "engine/prompt/clipboard.h"
#include "engine/prompt/diff.h"
#include "engine/prompt/docs.h"
#include "engine/prompt/library.h"
#include "engine/prompt/steps.h"

namespace vantorel::engine {
namespace {

constexpr std::string_view target = "vantorel_engine::prompt";

using Clock = std::chrono::steady_clock;

log::Field count_field(std::size_t count) { return log::Field{"count", static_cast<std::uint64_t>(count)}; }

}  // namespace

std::expected<PromptComponents, EngineError> gather_context(const ContextRequest& request) {
  const Clock::time_point call_start = Clock::now();
  const std::filesystem::path root(request.repo_root);
  PromptComponents components;

  Clock::time_point phase = Clock::now();
  if (request.step) components.step = VR_TRY(load_step(*request.step, root));
  VR_LOG(target, log::Level::debug, "loaded step", log::elapsed_ms_since(phase));

  phase = Clock::now();
  std::vector<std::string> direction_names = components.step ? components.step->directions : std::vector<std::string>{};
  direction_names.insert(direction_names.end(), request.directions.begin(), request.directions.end());
  for (const std::string& name : direction_names) components.directions.push_back(VR_TRY(load_direction(name, root)));
  VR_LOG(target, log::Level::debug, "loaded directions", log::elapsed_ms_since(phase),
         count_field(components.directions.size()));

  phase = Clock::now();
  if (request.vrdocs) components.docs = VR_TRY(gather_documents(request.repo_root, request.wave));
  VR_LOG(target, log::Level::debug, "gathered docs", log::elapsed_ms_since(phase), count_field(components.docs.size()));

  phase = Clock::now();
  if (request.diff_files || request.diff) {
    DiffContext diff = VR_TRY(gather_diff(request.repo_root));
    components.diff = std::move(diff.diff);
    components.diff_tier = diff.tier;
    components.changed_file_count = diff.changed_file_count;
  }
  VR_LOG(target, log::Level::debug, "gathered diff", log::elapsed_ms_since(phase),
         log::Field{"diff_tier", std::string(diff_tier_name(components.diff_tier))},
         log::Field{"has_diff", components.diff.has_value()});

  phase = Clock::now();
  components.files = gather_explicit_files(request.repo_root, request.files);
  VR_LOG(target, log::Level::debug, "gathered explicit files", log::elapsed_ms_since(phase),
         count_field(components.files.size()));

  phase = Clock::now();
  if (request.clipboard) components.clipboard = read_clipboard();
  VR_LOG(target, log::Level::debug, "read clipboard", log::elapsed_ms_since(phase),
         log::Field{"has_clipboard", components.clipboard.has_value()});

  components.vantorel_doc = std::string(usage_document());

  phase = Clock::now();
  if (request.area) components.area_docs = gather_area_documents(request.repo_root, *request.area);
  VR_LOG(target, log::Level::debug, "gathered area docs", log::elapsed_ms_since(phase),
         count_field(components.area_docs.size()));

  components.repo_root = request.repo_root;
  components.run_mode = request.run_mode;
  components.wave = request.wave;
  components.message = request.message;
  components.area = request.area;
  VR_LOG(target, log::Level::debug, "gathered context", log::elapsed_ms_since(call_start));
  return components;
}

const char* diff_tier_name(DiffTier tier) {
  switch (tier) {
    case DiffTier::UnifiedDiff: return "UnifiedDiff";
    case DiffTier::StatOnly: return "StatOnly";
    case DiffTier::None: return "None";
  }
  return "None";
}

}  // namespace vantorel::engine
