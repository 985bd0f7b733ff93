#include "fc/requests.hpp"

#include "fc/api.hpp"

namespace fc::requests {

namespace {

openapi::Request request(std::string method, std::string path, std::string action) {
  openapi::Request out;
  out.product = std::string(openapi::FC.name);
  out.version = std::string(VERSION);
  out.method = std::move(method);
  out.path = std::move(path);
  out.action = std::move(action);
  return out;
}

}  // namespace

openapi::Request list_functions() { return request("GET", path("functions"), "ListFunctions"); }

openapi::Request get_function(const std::string& name) {
  return request("GET", path("functions", name), "GetFunction");
}

openapi::Request deploy(Deployment kind, const std::string& name) {
  return kind == Deployment::Create ? request("POST", path("functions"), "CreateFunction")
                                    : request("PUT", path("functions", name), "UpdateFunction");
}

openapi::Request create_trigger(const std::string& name, const std::optional<std::string>& qualifier) {
  auto out = request("POST", path("functions", name, "triggers"), "CreateTrigger");
  out.body = trigger_body(qualifier);
  return out;
}

openapi::Request point_trigger(const std::string& name, const std::string& qualifier) {
  auto out = request("PUT", path("functions", name, "triggers", "http"), "UpdateTrigger");
  out.body = trigger_qualifier_body(qualifier);
  return out;
}

openapi::Request get_alias(const std::string& name, const std::string& alias) {
  return request("GET", path("functions", name, "aliases", alias), "GetAlias");
}

openapi::Request get_trigger(const std::string& name) {
  return request("GET", path("functions", name, "triggers", "http"), "GetTrigger");
}

openapi::Request list_triggers(const std::string& name) {
  return request("GET", path("functions", name, "triggers"), "ListTriggers");
}

openapi::Request delete_trigger(const std::string& name) {
  return request("DELETE", path("functions", name, "triggers"), "DeleteTrigger");
}

openapi::Request delete_function(const std::string& name) {
  return request("DELETE", path("functions", name), "DeleteFunction");
}

openapi::Request invoke(const std::string& name) {
  return request("POST", path("functions", name, "invocations"), "InvokeFunction");
}

openapi::Request publish_version(const std::string& name) {
  return request("POST", path("functions", name, "versions"), "PublishFunctionVersion");
}

openapi::Request list_versions(const std::string& name) {
  return request("GET", path("functions", name, "versions"), "ListFunctionVersions");
}

openapi::Request create_alias(const std::string& name) {
  return request("POST", path("functions", name, "aliases"), "CreateAlias");
}

openapi::Request update_alias(const std::string& name, const std::string& alias) {
  return request("PUT", path("functions", name, "aliases", alias), "UpdateAlias");
}

openapi::Request list_aliases(const std::string& name) {
  return request("GET", path("functions", name, "aliases"), "ListAliases");
}

}  // namespace fc::requests
