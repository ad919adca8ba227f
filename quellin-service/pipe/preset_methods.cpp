// preset.list and preset.import: the catalogue built into the service.

#include "quellin-core/records_json.h"
#include "quellin-service/pipe/dispatch.h"
#include "quellin-service/pipe/methods.h"
#include "quellin-service/pipe/reply_records.h"
#include "quellin-service/presets/builtin_presets.h"
#include "quellin-service/presets/import_preset.h"
#include "quellin-service/presets/preset_file.h"

namespace quellin::pipe {

DispatchResult run_method(MethodCall&, const PresetList&) {
  // A catalogue that does not read lists nothing rather than failing.
  auto file = parse_preset_file(builtin_presets_text());
  std::vector<PresetSummary> presets;
  if (file) {
    for (const Preset& preset : file->presets) presets.push_back(summarize(preset));
  }
  return json::Object{{"presets", to_json_array(presets)}};
}

DispatchResult run_method(MethodCall& call, const PresetImport& request) {
  auto list = import_preset(call.store, request.key);
  if (!list) return unexpected(internal_error_body(std::move(list).error()));
  return json::Object{{"blocklist", to_json(*list)}};
}

}  // namespace quellin::pipe
