// The import commands: files, folders and URLs become jobs.
#include "commands/app_state.h"
#include "commands/command_bodies.h"
#include "commands/import.h"
#include "core/record_json.h"
#include "swf/swf_info.h"

namespace vorlux::commands {

namespace {

Result<std::string> swf_info_reply(const SwfInfo& info) {
  std::string out;
  VX_TRY_STATUS(append_json(out, info));
  return out;
}

}  // namespace

Result<std::string> get_swf_info(AppState&, CommandArgs& args) {
  const SwfInfo info = VX_TRY(swf::load_swf_info(std::filesystem::path(args.text(0))));
  return swf_info_reply(info);
}

}  // namespace vorlux::commands
