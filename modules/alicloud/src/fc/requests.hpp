#pragma once
// The requests of the fc commands, as the API names them: method, path,
// action and the body when it is fixed. The region and the account id are
// the sender's to fill in.
#include <optional>
#include <string>

#include "fc/bodies.hpp"
#include "openapi/request.hpp"

namespace fc::requests {

openapi::Request list_functions();
openapi::Request get_function(const std::string& name);
// CreateFunction or UpdateFunction, without its body: what it carries
// depends on the archive and on the function's code checksum.
openapi::Request deploy(Deployment kind, const std::string& name);
// The HTTP trigger; with an alias, the trigger serves that alias.
openapi::Request create_trigger(const std::string& name, const std::optional<std::string>& qualifier = std::nullopt);
openapi::Request get_trigger(const std::string& name);
// UpdateTrigger of the HTTP trigger, pointing it at the alias.
openapi::Request point_trigger(const std::string& name, const std::string& qualifier);
// GetAlias: the alias must be a name is_alias_name accepts.
openapi::Request get_alias(const std::string& name, const std::string& alias);
openapi::Request list_triggers(const std::string& name);
// DeleteTrigger of the function's triggers; the trigger's name ends the path.
openapi::Request delete_trigger(const std::string& name);
openapi::Request delete_function(const std::string& name);
// Invocations, versions and aliases; an alias's name must have passed
// is_alias_name first.
openapi::Request invoke(const std::string& name);
openapi::Request publish_version(const std::string& name);
openapi::Request list_versions(const std::string& name);
openapi::Request create_alias(const std::string& name);
openapi::Request update_alias(const std::string& name, const std::string& alias);
openapi::Request list_aliases(const std::string& name);

}  // namespace fc::requests
