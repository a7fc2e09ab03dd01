// No way into another member's rows or doorbells: every stored procedure that names a member,
// every server function and every member channel are read from the registry, so the features
// still to come are covered without editing this file. A feature's own channels and the
// actions on things members share need a fixture each: the registry says which are missing.
#include <algorithm>

#include "support.h"

namespace talmeris::test {
namespace {

class Isolation : public MemberTest {
 protected:
  SigninClient ben_device{http, server};
  Member ben = sign_up(ben_device, server, "ben@example.com");
  std::string ben_token = session_token(ben_device, ben.session_id);

  std::string socket_url() {
    std::string base = server.db_url();
    base.replace(0, 5, "wss");
    return base + "/realtime/v1/websocket?apikey=" + TestServer::kAnonKey + "&vsn=1.0.0";
  }
  static json frame(const std::string& topic, const std::string& event, const json& payload,
                    const std::string& ref) {
    return {{"topic", topic}, {"event", event}, {"payload", payload}, {"ref", ref}};
  }
  // The status of joining `channel` with `token`.
  std::string join(WsClient& ws, const std::string& channel, const std::string& token,
                   const std::string& ref) {
    ws.send(frame("realtime:" + channel, "phx_join", {{"access_token", token}}, ref));
    auto r = ws.reply_to(ref);
    return r ? (*r)["payload"].value("status", "") : "no answer";
  }

  Response procedure(const std::string& name, const json& body, const std::string& bearer) {
    return http.request("POST", server.db_url() + "/rest/v1/rpc/" + name,
                        {{"apikey", TestServer::kAnonKey}, {"Authorization", "Bearer " + bearer}},
                        body.dump());
  }
};

TEST_F(Isolation, NothingOfAMemberOpensWithoutThatMembersToken) {
  // What each procedure answers for a member that does not exist; the member channels.
  std::map<std::string, std::optional<json>> unknown;
  std::vector<std::string> channels;
  server.on_server([&](App& app) {
    for (const auto& name : app.registry().member_rpc_names())
      unknown[name] = app.registry().find_rpc(name)->unknown_member;
    for (const auto& prefix : app.registry().member_channel_prefixes())
      channels.push_back(prefix + ana.user_id);
  });
  ASSERT_TRUE(unknown.count("get_sonda_progress") && unknown.count("ensure_profile"));
  ASSERT_FALSE(channels.empty());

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

  // Nobody hears Ana's channels or rings them but Ana: a refused join leaves nothing to ping.
  WsClient ana_ws(http, socket_url()), other(http, socket_url());
  int ref = 0;
  for (const auto& channel : channels) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(join(ana_ws, channel, token, std::to_string(++ref)), "ok");
    for (const std::string& bearer : {std::string(TestServer::kAnonKey), ben_token, std::string()})
      EXPECT_EQ(join(other, channel, bearer, std::to_string(++ref)), "error");
    std::string ping = std::to_string(++ref);
    other.send(frame("realtime:" + channel, "broadcast",
                     {{"type", "broadcast"}, {"event", "ping"}, {"payload", json::object()}},
                     ping));
    auto answer = other.reply_to(ping);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["payload"]["response"]["reason"], "unmatched topic");
  }
  ana_ws.frames.clear();
  std::string heartbeat = std::to_string(++ref);
  ana_ws.send(frame("phoenix", "heartbeat", json::object(), heartbeat));
  auto first = ana_ws.next();
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["ref"], heartbeat) << first->dump();  // no ping reached her first
}

// Every server function names its member by the body's session token alone: without one, or
// with one nobody signed, it answers 401 before reading anything.
TEST_F(Isolation, EveryFunctionNeedsTheMembersOwnToken) {
  std::vector<std::string> names;
  server.on_server([&](App& app) { names = app.registry().function_names(); });
  ASSERT_TRUE(std::find(names.begin(), names.end(), "oraculo-chat") != names.end());
  for (const auto& name : names) {
    for (const json& body : {json{{"mode", "context"}, {"user_id", ana.user_id}},
                             json{{"token", unsigned_token({{"alg", "EdDSA"}, {"typ", "JWT"}})},
                                  {"mode", "context"}}}) {
      SCOPED_TRACE(name + " " + body.dump());
      Response r = http.request("POST", server.db_url() + "/functions/v1/" + name, key_headers(),
                                body.dump());
      EXPECT_EQ(r.status, 401) << r.body;
      EXPECT_EQ(r.body.find(ana.user_id), std::string::npos);
    }
  }
}

// Ana's note, shared with Cleo and with an invitation waiting for Dan: Ben, who takes no part,
// gets `not_found` from every sharing action and from saving or deleting it, changes nothing,
// and joins none of the feature channels.
TEST_F(Isolation, AnOutsiderReachesNothingOfASharedNote) {
  json note = act("upsert_nota",
                  {{"p_id", nullptr}, {"p_title", "Juntas"}, {"p_body", "<p>A</p>"}})["nota"];
  std::string id = note["id"];
  server.on_server([&](App& app) {
    for (const char* who : {"user_cleo", "user_dan"})
      app.db().exec(
          "INSERT INTO signin_users (id, email, email_id, email_strategy, created_at, updated_at) "
          "VALUES (?, ? || '@example.com', 'idn_' || ?, 'email_code', 0, 0)",
          who, who, who);
    app.db().exec(
        "INSERT INTO nota_participants (nota_id, user_id, joined_at) VALUES (?, 'user_cleo', 0)",
        id);
  });
  json invite = act("bitacora_invite", {{"p_nota_id", id}, {"p_target_clerk_id", "user_dan"}});
  ASSERT_EQ(invite["ok"], true) << invite.dump();
  auto seen = [&] {
    return json{act("get_my_notas", {{"p_with_shared", true}}),
                act("bitacora_get_sharing", {{"p_nota_id", id}})};
  };
  json before = seen();

  std::map<std::string, json> actions = {
      {"bitacora_get_nota", {{"p_nota_id", id}}},
      {"bitacora_get_sharing", {{"p_nota_id", id}}},
      {"bitacora_invite", {{"p_nota_id", id}, {"p_email", "ben@example.com"}}},
      {"bitacora_remove_member", {{"p_nota_id", id}, {"p_target_clerk_id", "user_cleo"}}},
      {"bitacora_cancel_invite", {{"p_invite_id", invite["invite_id"]}}},
      {"bitacora_respond_invite", {{"p_invite_id", invite["invite_id"]}, {"p_accept", true}}},
      {"upsert_nota", {{"p_id", id}, {"p_title", "Mía"}, {"p_body", "<p>z</p>"}}},
      {"delete_nota", {{"p_id", id}}},
  };
  std::map<std::string, std::string> channels = {{"nota-", id}};
  server.on_server([&](App& app) {
    for (const auto& name : app.registry().action_names())
      if (name.rfind("bitacora_", 0) == 0) {
        EXPECT_TRUE(actions.count(name)) << name << " has no case here";
      }
    for (const auto& prefix : app.registry().feature_channel_prefixes())
      EXPECT_TRUE(channels.count(prefix)) << prefix << " has no case here";
  });

  for (const auto& [name, params] : actions)
    EXPECT_EQ(act(name, params, ben_token), json({{"ok", false}, {"error", "not_found"}})) << name;
  EXPECT_EQ(seen(), before);

  WsClient ws(http, socket_url());
  int ref = 0;
  for (const auto& [prefix, rest] : channels) {
    SCOPED_TRACE(prefix + rest);
    for (const std::string& bearer : {std::string(TestServer::kAnonKey), ben_token, std::string()})
      EXPECT_EQ(join(ws, prefix + rest, bearer, std::to_string(++ref)), "error");
    EXPECT_EQ(join(ws, prefix + rest, token, std::to_string(++ref)), "ok");
  }
}

// Ana's flight plan: Ben reads none of it and gets `not_found` from every action that names
// one of her day tasks; his own task on the same day stays out of her list and hers out of his.
TEST_F(Isolation, AnotherMemberReachesNoneOfTheDayTasks) {
  auto day = [&](const std::string& as) {
    return act("get_my_day_tasks", {{"p_from", "2026-03-01"}, {"p_to", "2026-03-10"}}, as)["tasks"];
  };
  json mine = act("upsert_day_task",
                  {{"p_id", nullptr}, {"p_title", "Regar"}, {"p_task_date", "2026-03-03"}})["task"];
  json id = mine["id"];

  std::map<std::string, json> actions = {
      {"toggle_day_task", {{"p_id", id}}},
      {"move_day_task", {{"p_id", id}, {"p_task_date", "2026-03-05"}}},
      {"reorder_day_tasks", {{"p_ids", {id}}}},
      {"delete_day_task", {{"p_id", id}}},
      {"upsert_day_task", {{"p_id", id}, {"p_title", "Mío"}, {"p_task_date", "2026-03-03"}}},
  };
  server.on_server([&](App& app) {
    for (const auto& name : app.registry().action_names())
      if (name.find("day_task") != std::string::npos && name != "get_my_day_tasks") {
        EXPECT_TRUE(actions.count(name)) << name << " has no case here";
      }
  });

  EXPECT_EQ(day(ben_token), json::array());
  for (const auto& [name, params] : actions)
    EXPECT_EQ(act(name, params, ben_token), json({{"ok", false}, {"error", "not_found"}})) << name;
  EXPECT_EQ(day(token), json({mine}));

  json his = act("upsert_day_task", {{"p_title", "Correr"}, {"p_task_date", "2026-03-03"}},
                 ben_token)["task"];
  EXPECT_EQ(his["sort_order"], 10);
  EXPECT_EQ(day(token), json({mine}));
  EXPECT_EQ(day(ben_token), json({his}));
}

// Ana's daily ritual: whatever Ben asks or changes (every ritual action the registry lists must
// have its case), her seals, note, photons, routines, switches and affirmations stay hers.
TEST_F(Isolation, AnotherMemberReachesNoneOfTheRitual) {
  act("toggle_ritual", {{"p_activity", "agradecimiento"}, {"p_note", "Privado"}});
  act("set_ritual_personalizado", {{"p_slot", 3}, {"p_label", "Mío"}});
  act("set_ritual_config",
      {{"p_config", {{{"activity_key", "sol"}, {"enabled", false}, {"sort_order", 10}}}}});
  act("set_ritual_afirmaciones_sel", {{"p_ids", {"paz_1"}}});
  json own = act("upsert_ritual_afirmacion_custom",
                 {{"p_id", nullptr}, {"p_texto", "Solo mía"}, {"p_selected", true}});
  auto hers = [&](const std::string& as) {
    return json{act("get_ritual_diario", {}, as), act("get_ritual_personalizado", {}, as),
                act("get_ritual_afirmaciones", {}, as)};
  };
  json before = hers(token);

  std::map<std::string, json> asked = {
      {"get_ritual_diario", {}},
      {"get_ritual_personalizado", {}},
      {"get_ritual_afirmaciones", {}},
      {"toggle_ritual", {{"p_activity", "personalizado_3"}}},
      {"set_ritual_personalizado", {{"p_slot", 3}, {"p_label", ""}}},
      {"set_ritual_config",
       {{"p_config", {{{"activity_key", "sol"}, {"enabled", true}, {"sort_order", 90}}}}}},
      {"set_ritual_afirmaciones_sel", {{"p_ids", json::array()}}},
      {"upsert_ritual_afirmacion_custom",
       {{"p_id", own["id"]}, {"p_texto", "robada"}, {"p_selected", false}}},
      {"delete_ritual_afirmacion_custom", {{"p_id", own["id"]}}},
      {"grant_sendero_bonus", {}},
      {"get_my_medals", {}},
  };
  server.on_server([&](App& app) {
    for (const auto& name : app.registry().action_names())
      if (name.find("ritual") != std::string::npos || name.find("sendero") != std::string::npos ||
          name == "get_my_medals") {
        EXPECT_TRUE(asked.count(name)) << name << " has no case here";
      }
  });
  json answers;
  for (const auto& [name, params] : asked) answers[name] = act(name, params, ben_token);
  EXPECT_EQ(answers["get_ritual_diario"]["today"], json::array());
  EXPECT_EQ(answers["get_ritual_diario"]["total_fotones"], 0);
  EXPECT_EQ(answers["get_ritual_personalizado"]["items"], json::array());
  EXPECT_EQ(answers["get_ritual_afirmaciones"]["custom"], json::array());
  EXPECT_EQ(answers["toggle_ritual"]["error"], "unknown_activity");
  EXPECT_EQ(answers["upsert_ritual_afirmacion_custom"]["error"], "not_found");
  EXPECT_EQ(answers["delete_ritual_afirmacion_custom"]["error"], "not_found");
  EXPECT_EQ(answers["grant_sendero_bonus"]["granted"], false);
  EXPECT_EQ(answers["get_my_medals"]["new_unlocks"], json::array());
  EXPECT_EQ(hers(token), before);
}

// Ana's chosen reality: whatever vision action Ben sends (each the registry lists must have its
// case), her board, answers and photos stay hers and unseen, and her uploaded file stays served
// even when Ben puts its address on his own board and deletes it there.
TEST_F(Isolation, AnotherMemberReachesNoneOfTheVision) {
  act("upsert_vision_answer", {{"p_angle_key", "fisico"},
                               {"p_pilar", "fisico"},
                               {"p_body", "Privado"},
                               {"p_sort_order", 0}});
  act("seal_vision", {{"p_nombre", "Aurora"}});
  Response up = http.request("POST", server.db_url() + "/functions/v1/upload-vision", key_headers(),
                             json{{"token", token},
                                  {"image_base64", "/9j/4AAQ"},  // a JPEG's first bytes
                                  {"image_mime", "image/jpeg"}}
                                 .dump());
  ASSERT_EQ(up.status, 200) << up.body;
  std::string url = up.json_body()["url"];
  json photo = act("add_vision_photo", {{"p_url", url}})["photo"];
  json before = act("get_my_vision");

  std::map<std::string, json> asked = {
      {"get_my_vision", {}},
      {"upsert_vision_answer",
       {{"p_angle_key", "fisico"}, {"p_pilar", "fisico"}, {"p_body", "   "}, {"p_sort_order", 0}}},
      {"delete_vision_answer", {{"p_angle_key", "fisico"}}},
      {"seal_vision", {{"p_nombre", "Robada"}}},
      {"reanchor_vision", {}},
      {"add_vision_photo", {{"p_url", url}}},
      {"delete_vision_photo", {{"p_id", photo["id"]}}},
      {"grant_contemplacion_bonus", {}},
  };
  server.on_server([&](App& app) {
    for (const auto& name : app.registry().action_names()) {
      if (name.find("vision") != std::string::npos ||
          name.find("contemplacion") != std::string::npos) {
        EXPECT_TRUE(asked.count(name)) << name << " has no case here";
      }
    }
  });
  json answers;
  for (const auto& [name, params] : asked) answers[name] = act(name, params, ben_token);
  // Ben's read comes after his own add_vision_photo (names in order): only his photo is there.
  EXPECT_EQ(answers["get_my_vision"]["board"], nullptr);
  EXPECT_EQ(answers["get_my_vision"]["answers"], json::array());
  ASSERT_EQ(answers["get_my_vision"]["photos"].size(), 1u);
  EXPECT_NE(answers["get_my_vision"]["photos"][0]["id"], photo["id"]);
  EXPECT_EQ(answers["delete_vision_answer"]["error"], "not_found");
  EXPECT_EQ(answers["delete_vision_photo"]["error"], "not_found");
  EXPECT_EQ(answers["reanchor_vision"]["error"], "not_sealed");
  json his = act("get_my_vision", {}, ben_token)["photos"][0];
  EXPECT_EQ(act("delete_vision_photo", {{"p_id", his["id"]}}, ben_token)["ok"], true);

  EXPECT_EQ(act("get_my_vision"), before);
  EXPECT_EQ(http.request("GET", url).status, 200);
}

// A token refresh is checked again: a member channel whose token now names someone else closes.
TEST_F(Isolation, ARefreshedTokenIsCheckedAgain) {
  std::string channel;
  server.on_server(
      [&](App& app) { channel = app.registry().member_channel_prefixes()[0] + ana.user_id; });
  WsClient ws(http, socket_url());
  ASSERT_EQ(join(ws, channel, token, "1"), "ok");
  ws.send(frame("realtime:" + channel, "access_token", {{"access_token", ben_token}}, "2"));
  bool closed = false;
  for (auto f = ws.next(); f && !closed; f = ws.next())
    closed = (*f)["event"] == "phx_close" && (*f)["topic"] == "realtime:" + channel;
  EXPECT_TRUE(closed);
  std::string ping = "3";
  ws.send(frame("realtime:" + channel, "broadcast",
                {{"type", "broadcast"}, {"event", "ping"}, {"payload", json::object()}}, ping));
  auto answer = ws.reply_to(ping);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["payload"]["response"]["reason"], "unmatched topic");
}

// Ana's Mirror threads: Ben naming her thread in any mode of `oraculo-chat` finds nothing, and a
// turn he sends with her id opens a thread of his own; her messages and title stay as they were.
TEST_F(Isolation, AnotherMemberReachesNoneOfTheMirrorThreads) {
  auto chat = [&](json body, const std::string& as) {
    body["token"] = as;
    Response r = http.request("POST", server.db_url() + "/functions/v1/oraculo-chat", key_headers(),
                              body.dump());
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json_body();
  };
  json mine = chat({{"message", "Privado"}, {"lang", "es"}}, token);
  json id = mine["conversation_id"];
  json before = chat({{"mode", "history"}, {"conversation_id", id}}, token);

  for (const json& body : {json{{"mode", "history"}, {"conversation_id", id}},
                           json{{"mode", "rename"}, {"conversation_id", id}, {"title", "Robado"}},
                           json{{"mode", "clear"}, {"conversation_id", id}}}) {
    SCOPED_TRACE(body.dump());
    EXPECT_EQ(chat(body, ben_token), json({{"ok", false}, {"error", "not_found"}}));
  }
  EXPECT_EQ(chat({{"mode", "history"}}, ben_token)["messages"], json::array());
  EXPECT_EQ(chat({{"mode", "list"}}, ben_token)["conversations"], json::array());
  json his = chat({{"message", "Mío"}, {"conversation_id", id}}, ben_token);
  EXPECT_NE(his["conversation_id"], id);
  EXPECT_EQ(chat({{"mode", "usage"}}, token)["reflejos_dia"], 1);

  EXPECT_EQ(chat({{"mode", "history"}, {"conversation_id", id}}, token), before);
  EXPECT_EQ(chat({{"mode", "list"}}, token)["conversations"],
            json::array({{{"id", id}, {"title", "Privado"}}}));
}

}  // namespace
}  // namespace talmeris::test
