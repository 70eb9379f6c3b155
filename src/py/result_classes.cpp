/*
 * Declares the read-only attribute tables of the result records and creates one Python class per
 * record from them. Each table entry pairs a Python attribute name with a getter built by
 * get_attribute from a record type and either a data member or a free function of the record.
 * create_result_classes is the one entry point, and it stops at the first class that cannot be
 * created. The tables are static because the classes keep pointers to them.
 */
#include "py/result_classes.h"

namespace vantorel::py {
namespace {

// The built entry has a getter only: no setter, docstring or closure. Every attribute here is
// therefore read-only.
template <class Record, auto Member>
constexpr PyGetSetDef attribute(const char* name) {
  return PyGetSetDef{name, get_attribute<Record, Member>, nullptr, nullptr, nullptr};
}

using engine::AgentRunResult;
using ops::BranchInfo;
using ops::LandOutcome;
using ops::PrOutcome;
using ops::RebaseOutcome;

// Python names may differ from member names; stdout_text and stderr_text are read as stdout and
// stderr.
PyGetSetDef launch_result_attributes[] = {
    attribute<AgentRunResult, &AgentRunResult::exit_code>("exit_code"),
    attribute<AgentRunResult, &AgentRunResult::stdout_text>("stdout"),
    attribute<AgentRunResult, &AgentRunResult::stderr_text>("stderr"),
    {},
};

PyGetSetDef branch_info_attributes[] = {
    attribute<BranchInfo, &BranchInfo::old_branch>("old_branch"),
    attribute<BranchInfo, &BranchInfo::old_head>("old_head"),
    attribute<BranchInfo, &BranchInfo::new_branch>("new_branch"),
    {},
};

PyGetSetDef land_outcome_attributes[] = {
    attribute<LandOutcome, &LandOutcome::merged_commit>("merged_commit"),
    attribute<LandOutcome, &LandOutcome::branch_deleted>("branch_deleted"),
    {},
};

PyGetSetDef rebase_outcome_attributes[] = {
    attribute<RebaseOutcome, &RebaseOutcome::success>("success"),
    attribute<RebaseOutcome, &RebaseOutcome::conflicts>("conflicts"),
    attribute<RebaseOutcome, &RebaseOutcome::new_head>("new_head"),
    {},
};

PyGetSetDef pr_outcome_attributes[] = {
    attribute<PrOutcome, &PrOutcome::url>("url"),
    attribute<PrOutcome, &PrOutcome::created>("created"),
    attribute<PrOutcome, &PrOutcome::updated>("updated"),
    {},
};

PyGetSetDef ops_land_attributes[] = {
    attribute<OpsLandResult, &OpsLandResult::merged>("merged"),
    {},
};

PyGetSetDef next_result_attributes[] = {
    attribute<NextResult, &NextResult::new_branch>("new_branch"),
    {},
};

// What a plan starts, read from its launch.
const std::string& plan_program(const engine::StepPlan& plan) { return plan.launch.command.program; }
const std::vector<std::string>& plan_arguments(const engine::StepPlan& plan) { return plan.launch.command.arguments; }
// prompt_on_stdin is derived rather than stored: it is true exactly when stdin_prompt is
// non-empty, so an empty prompt reads as False.
bool plan_prompt_on_stdin(const engine::StepPlan& plan) { return !plan.launch.stdin_prompt.empty(); }
const std::string& plan_permissions(const engine::StepPlan& plan) { return plan.launch.permissions; }

// auto_mode is exposed under the Python name auto.
PyGetSetDef step_plan_attributes[] = {
    attribute<engine::StepPlan, &engine::StepPlan::auto_mode>("auto"),
    attribute<engine::StepPlan, &engine::StepPlan::model>("model"),
    attribute<engine::StepPlan, &plan_program>("program"),
    attribute<engine::StepPlan, &plan_arguments>("arguments"),
    attribute<engine::StepPlan, &plan_prompt_on_stdin>("prompt_on_stdin"),
    attribute<engine::StepPlan, &plan_permissions>("permissions"),
    attribute<engine::StepPlan, &engine::StepPlan::allowed>("allowed"),
    attribute<engine::StepPlan, &engine::StepPlan::unheeded_allow>("unheeded_allow"),
    attribute<engine::StepPlan, &engine::StepPlan::prompt>("prompt"),
    attribute<engine::StepPlan, &engine::StepPlan::context_window>("context_window"),
    attribute<engine::StepPlan, &engine::StepPlan::refusal>("refusal"),
    attribute<engine::StepPlan, &engine::StepPlan::dominant_document>("dominant_document"),
    {},
};

PyGetSetDef ops_rebase_attributes[] = {
    attribute<OpsRebaseResult, &OpsRebaseResult::success>("success"),
    {},
};

}  // namespace

// The engine and ops modules each get their own PyLandResult and PyRebaseResult classes: distinct
// types with the same printed name, one per record type. _StepPlan alone takes the vantorel
// prefix.
bool create_result_classes() {
  // The qualified names keep "builtins" so that the class's own name carries no module
  // prefix: engine.PyLandResult and ops.PyLandResult print alike.
  return create_class<AgentRunResult>("builtins.PyLaunchResult", launch_result_attributes) &&
         create_prompt_components_class() &&
         create_class<RebaseOutcome>("builtins.PyRebaseResult", rebase_outcome_attributes) &&
         create_class<BranchInfo>("builtins.PyBranchInfo", branch_info_attributes) &&
         create_class<LandOutcome>("builtins.PyLandResult", land_outcome_attributes) &&
         create_class<PrOutcome>("builtins.PyPrResult", pr_outcome_attributes) &&
         create_class<OpsLandResult>("builtins.PyLandResult", ops_land_attributes) &&
         create_class<NextResult>("builtins.PyNextResult", next_result_attributes) &&
         create_class<OpsRebaseResult>("builtins.PyRebaseResult", ops_rebase_attributes) &&
         create_class<engine::StepPlan>("vantorel._StepPlan", step_plan_attributes);
}

}  // namespace vantorel::py
