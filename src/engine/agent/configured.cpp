/*
 * Turns the configuration into the settings of a run: its prompt fields and budgets become a
 * context request, the task chooses the headless launch options, and the idle timeout is capped.
 */
#include "engine/agent/configured.h"

#include <algorithm>
#include <utility>

#include "engine/prompt/diff_noise.h"

namespace vantorel::engine {

ContextRequest configured_request(const Config& config, std::string repo_root) {
  ContextRequest request{.repo_root = std::move(repo_root), .area = config.area};
  request.vrdocs = config.vrdocs;
  request.diff_files = config.diff_files;
  request.diff = config.diff;
  request.excluded = excluded_patterns(config.exclude);
  request.docs_budget = config.budgets.docs;
  request.area_budget = config.budgets.area;
  request.diff_budget = config.budgets.diff;
  request.review_budget = config.budgets.review;
  request.review_authors = config.review.authors;
  return request;
}

AgentLaunchOptions headless_options(const Config& config, const std::string& cwd, AgentTask task) {
  AgentLaunchOptions options;
  options.cwd = cwd;
  options.auto_mode = true;
  options.read_only = task == AgentTask::write_text;
  // Yolo is applied only to a fixing agent: permissions_of checks skip_permissions before
  // read_only, so setting it for a writing agent would hand it every tool.
  options.skip_permissions = !options.read_only && config.yolo;
  options.chrome = config.chrome;
  return options;
}

std::chrono::seconds idle_timeout(const Config& config) {
  constexpr std::uint64_t year = 365ull * 24 * 3600;  // far beyond any run, and no overflow in milliseconds
  // The cap comes before the cast, so a huge configured value cannot turn negative as a signed
  // count.
  return std::chrono::seconds(static_cast<std::int64_t>(std::min(config.agent_idle_timeout, year)));
}

}  // namespace vantorel::engine
