#include "engine/agent/configured.h"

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
  options.skip_permissions = !options.read_only && config.yolo;
  options.chrome = config.chrome;
  return options;
}

}  // namespace vantorel::engine
