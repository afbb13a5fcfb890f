/*
 * Reads and writes search descriptors by handing them to the shared JSON templates, which take
 * keys and their order from SearchDescriptor::json_record; a change of format belongs there, not
 * in these functions.
 */
#include "reference_protocol/search/descriptor.hpp"

namespace qv::reference_protocol {

json::ReadResult<SearchDescriptor> search_descriptor_from_json(std::string_view text) {
  return json::from_json<SearchDescriptor>(text);
}

json::ReadResult<std::vector<SearchDescriptor>> search_descriptors_from_json(std::string_view text) {
  return json::from_json<std::vector<SearchDescriptor>>(text);
}

std::string search_descriptor_to_json(const SearchDescriptor& descriptor) { return json::to_json(descriptor); }

nlohmann::json search_descriptor_to_value(const SearchDescriptor& descriptor) { return json::to_value(descriptor); }

}  // namespace qv::reference_protocol
