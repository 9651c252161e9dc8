"""The tuning commands of the instance's own files, reached from the page's bridge with the argument names the
page's bridge methods send (tuningSetPvpBoost, setPvpSettings, tuningListResourcepacks, ...)."""
import json
import os

# The answer's keys in the order the page receives them.
KEYS = """
const [command, args, done] = arguments;
window.morvaIpc.invoke(command, args).then(
  (value) => done({ ok: true, keys: Object.keys(value) }),
  (error) => done({ ok: false, error: String(error) }));
"""


def run(ctx):
    env = ctx.env
    made = ctx.invoke("create_instance", {"name": "Tuning", "versionId": "1.21.4"})
    ctx.eq(made["ok"], True, f"create_instance {made}")
    inst_id = made["value"]["id"]
    inst = env.root("instances", inst_id)

    def write(rel, data):
        path = os.path.join(inst, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def read(rel):
        with open(os.path.join(inst, rel), "rb") as f:
            return f.read()

    def ok(command, args):
        r = ctx.invoke(command, args)
        if not r["ok"]:
            raise AssertionError(f"{command}: {r}")
        return r["value"]

    def stored_flag(name):
        return [i for i in env.instances_file()["instances"] if i["id"] == inst_id][0][name]

    def settings():
        with open(env.root("settings.json")) as f:
            return json.load(f)

    @ctx.check("set_pvp_settings (instanceId, enable) applies and restores the profile")
    def _():
        original = b"renderDistance:12\r\nlang:de_de"
        write("options.txt", original)
        ctx.eq(ok("set_pvp_settings", {"instanceId": inst_id, "enable": True}), True, "answer on")
        ctx.eq(read("options.txt.morva-pvp.bak"), original, "backup")
        ctx.eq(read("options.txt").startswith(b"renderDistance:5\nlang:de_de\nsimulationDistance:6\n"), True,
               "profile applied")
        ctx.eq(stored_flag("pvp_settings_enabled"), True, "flag on")
        ctx.eq(ok("set_pvp_settings", {"instanceId": inst_id, "enable": False}), False, "answer off")
        ctx.eq(read("options.txt"), original, "restored")
        ctx.eq(stored_flag("pvp_settings_enabled"), False, "flag off")

    @ctx.check("tuning_set_pvp_boost (instanceId, enable) switches the hostile mods both ways")
    def _():
        write("mods/voicechat-fabric-2.5.jar", b"v")
        write("mods/sodium-0.6.jar", b"s")
        ctx.eq(ok("tuning_set_pvp_boost", {"instanceId": inst_id, "enable": True}),
               {"disabled": ["voicechat-fabric-2.5.jar"], "enabled": []}, "answer on")
        ctx.eq(stored_flag("pvp_boost_enabled"), True, "flag on")
        ctx.eq(ok("tuning_set_pvp_boost", {"instanceId": inst_id, "enable": False}),
               {"disabled": [], "enabled": ["voicechat-fabric-2.5.jar"]}, "answer off")
        ctx.eq(stored_flag("pvp_boost_enabled"), False, "flag off")

    @ctx.check("resource-pack tools (instanceId, filename, enabled) list, switch one and switch all off")
    def _():
        write("resourcepacks/Faithful.zip", b"12345")
        write("resourcepacks/b.zip.disabled", b"1")
        ctx.eq(ok("tuning_list_resourcepacks", {"instanceId": inst_id}),
               [{"filename": "b.zip", "enabled": False, "size": 1},
                {"filename": "Faithful.zip", "enabled": True, "size": 5}], "listing")
        ctx.eq(ok("tuning_set_resourcepack_enabled", {"instanceId": inst_id, "filename": "b.zip", "enabled": True}),
               None, "switch one on")
        ctx.eq(ok("tuning_disable_all_resourcepacks", {"instanceId": inst_id}), 2, "switched off")
        ctx.eq(sorted(os.listdir(os.path.join(inst, "resourcepacks"))), ["Faithful.zip.disabled", "b.zip.disabled"],
               "folder")
        bad = ctx.invoke("tuning_set_resourcepack_enabled",
                         {"instanceId": inst_id, "filename": "../x.zip", "enabled": False})
        ctx.eq((bad["ok"], bad.get("type"), bad.get("error")), (False, "string", "invalid filename"), "bad name")

    @ctx.check("fast start and Aikar switches (enabled) are saved")
    def _():
        ctx.eq(ok("tuning_set_fast_start", {"enabled": True}), None, "fast start answer")
        ctx.eq(ok("tuning_set_aikar_flags", {"enabled": True}), None, "aikar answer")
        ctx.eq((settings()["fast_start"], settings()["aikar_flags"]), (True, True), "settings.json")
        ctx.eq(ok("tuning_set_fast_start", {"enabled": False}), None, "fast start off")
        ctx.eq(settings()["fast_start"], False, "fast start stored off")

    @ctx.check("ultra boost and its revert (instanceId) answer their records in order")
    def _():
        ctx.eq(ctx.s.execute_async(KEYS, "tuning_ultra_boost", {"instanceId": inst_id}),
               {"ok": True, "keys": ["options_written", "sodium_written", "gpu_registry_set", "aikar_enabled"]},
               "ultra boost keys")
        ctx.eq(len(read("config/sodium-options.json")), 584, "sodium file")
        ctx.eq(settings()["aikar_flags"], False, "aikar switched off")
        ctx.eq(ok("tuning_revert_ultra_boost", {"instanceId": inst_id}),
               {"sodium_deleted": True, "options_reset": True, "gpu_registry_removed": False}, "revert")
        ctx.eq(ctx.s.execute_async(KEYS, "tuning_revert_ultra_boost", {"instanceId": inst_id}),
               {"ok": True, "keys": ["sodium_deleted", "options_reset", "gpu_registry_removed"]}, "revert keys")

    @ctx.check("a failed tuning command reaches the page as its plain text")
    def _():
        for command, args in [("set_pvp_settings", {"enable": True}), ("tuning_set_pvp_boost", {"enable": True}),
                              ("tuning_list_resourcepacks", {}), ("tuning_disable_all_resourcepacks", {}),
                              ("tuning_set_resourcepack_enabled", {"filename": "a.zip", "enabled": True}),
                              ("tuning_ultra_boost", {}), ("tuning_revert_ultra_boost", {})]:
            r = ctx.invoke(command, dict(args, instanceId="no-such-instance"))
            ctx.eq((r["ok"], r.get("type"), r.get("error")),
                   (False, "string", "instance not found: no-such-instance"), command)
        ctx.eq(os.path.exists(env.root("instances", "no-such-instance")), False, "no folder made")
