// The bodies of the commands, one family per file; the table in
// command_table.cpp names them. Each takes its arguments decoded in the
// order of its table row and returns the reply's JSON text or its error.
#pragma once

#include <string>

#include "commands/command_table.h"

namespace vorlux::commands {

#define VX_COMMAND_BODY(name) Result<std::string> name(AppState& state, CommandArgs& args)

// Imports (import_commands.cpp).
VX_COMMAND_BODY(add_files);
VX_COMMAND_BODY(add_swf_from_url);
VX_COMMAND_BODY(add_folder);
VX_COMMAND_BODY(get_swf_info);

// Jobs (job_commands.cpp).
VX_COMMAND_BODY(remove_job);
VX_COMMAND_BODY(get_jobs);
VX_COMMAND_BODY(get_job_detail);
VX_COMMAND_BODY(update_job_settings);
VX_COMMAND_BODY(start_job);
VX_COMMAND_BODY(start_all_jobs);
VX_COMMAND_BODY(start_jobs);
VX_COMMAND_BODY(pause_job);
VX_COMMAND_BODY(resume_job);
VX_COMMAND_BODY(cancel_job);
VX_COMMAND_BODY(clear_finished_jobs);
VX_COMMAND_BODY(clear_all_jobs);
VX_COMMAND_BODY(cancel_all_jobs);

// Preview (preview_commands.cpp).
VX_COMMAND_BODY(load_preview);
VX_COMMAND_BODY(get_preview_frame);
VX_COMMAND_BODY(advance_preview_frame);
VX_COMMAND_BODY(seek_preview);
VX_COMMAND_BODY(get_preview_info);
VX_COMMAND_BODY(unload_preview);
VX_COMMAND_BODY(get_preview_audio_path);

// Settings and locale (settings_commands.cpp).
VX_COMMAND_BODY(get_settings);
VX_COMMAND_BODY(get_swf_import_dir);
VX_COMMAND_BODY(save_settings);
VX_COMMAND_BODY(get_preferred_locale);
VX_COMMAND_BODY(take_pending_ui_locale);

// Format list, output folder and analysis (output_commands.cpp).
VX_COMMAND_BODY(get_output_formats);
VX_COMMAND_BODY(open_output_folder);
VX_COMMAND_BODY(analyze_swf);
VX_COMMAND_BODY(analyze_swf_bytes);

// Batch queue (batch_commands.cpp).
VX_COMMAND_BODY(add_batch_job);
VX_COMMAND_BODY(start_batch);
VX_COMMAND_BODY(get_batch_status);
VX_COMMAND_BODY(get_batch_jobs);
VX_COMMAND_BODY(cancel_batch);
VX_COMMAND_BODY(clear_batch_completed);

// Update check and install (update_commands.cpp).
VX_COMMAND_BODY(check_app_update_cmd);
VX_COMMAND_BODY(install_app_update);

#undef VX_COMMAND_BODY

}  // namespace vorlux::commands
