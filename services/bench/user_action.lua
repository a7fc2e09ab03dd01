-- wrk script: POSTs the user-action envelope with the public key headers.
-- Reads TALMERIS_TOKEN, TALMERIS_KEY and TALMERIS_ACTION from the environment.
local token = os.getenv("TALMERIS_TOKEN")
local key = os.getenv("TALMERIS_KEY")
local action = os.getenv("TALMERIS_ACTION") or "get_home_state"
local params = "{}"
if action == "record_nav_event" then
  params = '{"p_layer":"radar","p_sublayer":"rachas","p_platform":"web-escritorio"}'
end
wrk.method = "POST"
wrk.path = "/functions/v1/user-action"
wrk.headers["Content-Type"] = "application/json"
wrk.headers["apikey"] = key
wrk.headers["Authorization"] = "Bearer " .. key
wrk.body = '{"token":"' .. token .. '","action":"' .. action .. '","params":' .. params .. '}'

function response(status, headers, body)
  if status ~= 200 then
    io.stderr:write("status " .. status .. ": " .. body .. "\n")
  end
end
