// No way into another member's rows: every stored procedure that names a member is read from
// the registry, so the features still to come are covered without editing this file.
#include "support.h"

namespace talmeris::test {
namespace {

class Isolation : public MemberTest {
 protected:
  SigninClient ben_device{http, server};
  Member ben = sign_up(ben_device, server, "ben@example.com");
  std::string ben_token = session_token(ben_device, ben.session_id);

  Response procedure(const std::string& name, const json& body, const std::string& bearer) {
    return http.request("POST", server.db_url() + "/rest/v1/rpc/" + name,
                        {{"apikey", TestServer::kAnonKey}, {"Authorization", "Bearer " + bearer}},
                        body.dump());
  }
};

TEST_F(Isolation, NoProcedureActsForAMemberWithoutThatMembersToken) {
  // What each procedure answers for a member that does not exist.
  std::map<std::string, std::optional<json>> unknown;
  server.on_server([&](App& app) {
    for (const auto& name : app.registry().member_rpc_names())
      unknown[name] = app.registry().find_rpc(name)->unknown_member;
  });
  ASSERT_TRUE(unknown.count("get_sonda_progress") && unknown.count("ensure_profile"));

  for (const auto& [name, answer] : unknown) {
    for (const std::string& bearer : {std::string(TestServer::kAnonKey), ben_token}) {
      SCOPED_TRACE(name + (bearer == ben_token ? " with another member's token" : " with the key"));
      Response r = procedure(name, {{"p_clerk_user_id", ana.user_id}}, bearer);
      if (answer) {
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.json_body(), *answer);
      } else {
        EXPECT_EQ(r.status, 404) << r.body;
        EXPECT_EQ(r.json_body()["error"], "not_found");
      }
    }
  }
}

}  // namespace
}  // namespace talmeris::test
