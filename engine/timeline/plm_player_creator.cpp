/*
 * Fills the creator entry with captureless lambdas that create a player, expose its interface and
 * delete it by its concrete type.
 */
#include "timeline/plm_player_creator.h"

#include "timeline/plm_player.h"

TimelinePlayerCreator TimelinePlayerCreatorEntry() {
  TimelinePlayerCreator entry;
  entry.create = [](CMMAPI* engine) { return CPLMPlayer::Create(engine); };
  entry.playerInterface = [](CPLMPlayer* player) -> IPLMPlayer* { return player; };
  entry.destroy = [](CPLMPlayer* player) { delete player; };
  return entry;
}
