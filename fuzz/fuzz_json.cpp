// The JSON reader of `import --format json` on arbitrary bytes; and any
// bytes as a record field written as JSON and read back are the same bytes.
#include <cstdlib>
#include <string>

#include "cli/json.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  JsonError error;
  (void)ParseJson(bytes, error);

  const std::optional<JsonValue> field = ParseJson(JsonBytes(bytes), error);
  if (!field || field->type != JsonValue::Type::kString || field->text.size() != bytes.size()) std::abort();
  for (size_t i = 0; i < bytes.size(); ++i)
    if (TableByte(field->text[i]) != static_cast<unsigned char>(bytes[i])) std::abort();
  return 0;
}
