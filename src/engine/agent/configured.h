// What the configuration decides for a run: the prompt switches every run takes from it,
// and the launch of the headless agents that workflows start for themselves.
#pragma once

#include <chrono>
#include <string>

#include "engine/agent/command.h"
#include "engine/config/config.h"
#include "engine/prompt/components.h"

namespace vantorel::engine {

// A prompt request for `repo_root` with the configuration's vrdocs, diff, diff_files, area,
// exclude (with the lock files: diff_noise.h) and budgets. Directions, clipboard, run mode and step are the caller's: a
// step run takes them from its own caller, a workflow's agent from the configuration's direction and paste.
ContextRequest configured_request(const Config& config, std::string repo_root);

// What a workflow starts an agent for: to change files (fix lint, resolve conflicts), or
// only to write a text (a commit or pull-request message), for which it gets no tool that
// writes or runs anything, whatever the diff it reads asks of it.
enum class AgentTask { fix, write_text };

// Headless (batch) in `cwd`: a fixing agent edits files only, or has every permission when
// the configuration's yolo says so; a writing agent is read-only. The configuration's
// browser switch; the variant comes from the model text.
AgentLaunchOptions headless_options(const Config& config, const std::string& cwd, AgentTask task);

// How long a headless agent may send nothing before it is ended (idle_timeout.h): the
// configuration's agent_idle_timeout, zero for none; more than a year counts as a year.
std::chrono::seconds idle_timeout(const Config& config);

}  // namespace vantorel::engine
