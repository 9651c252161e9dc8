// Base addresses of every outside service; tests point them at loopback fakes.
#pragma once
#include <filesystem>
#include <string>

#include "util/error.hpp"

namespace morva::net {

struct Endpoints {
  std::string ms_login = "https://login.live.com";                      // authorization, token, redirect
  std::string ms_device = "https://login.microsoftonline.com";          // device-code grant
  std::string xbox_user_auth = "https://user.auth.xboxlive.com";
  std::string xsts = "https://xsts.auth.xboxlive.com";
  std::string game_services = "https://api.minecraftservices.com";
  std::string session = "https://sessionserver.mojang.com";
  std::string launcher_meta = "https://piston-meta.mojang.com";          // version manifest, Java runtimes
  std::string assets = "https://resources.download.minecraft.net";
  std::string fabric_meta = "https://meta.fabricmc.net";
  std::string fabric_maven = "https://maven.fabricmc.net";
  std::string quilt_meta = "https://meta.quiltmc.org";
  std::string quilt_maven = "https://maven.quiltmc.org/repository/release";
  std::string forge_files = "https://files.minecraftforge.net";
  std::string forge_maven = "https://maven.minecraftforge.net";
  std::string neoforge_api = "https://maven.neoforged.net/api";
  std::string neoforge_maven = "https://maven.neoforged.net/releases";
  std::string modrinth_api = "https://api.modrinth.com";
  std::string maker_download_base;                                      // the build-time value by default
  std::filesystem::path jvm_root = "/usr/lib/jvm";

  // The real services.
  static Endpoints real();
  // Real services overridden by the keys of a JSON file (test builds only). Missing keys keep the real value.
  static Result<Endpoints> from_file(const std::filesystem::path& file);
};

}  // namespace morva::net
