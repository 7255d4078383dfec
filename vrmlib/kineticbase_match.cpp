// kineticbase_match.cpp: reactions of one system found in another by their species.
#include <algorithm>
#include <string>

#include "kineticbase.h"

namespace {

// The reactants and the products of a reaction by name, each side sorted, so that
// "A + B = C" and "B + A = C" compare equal.
struct ReactionSides {
    std::string in[2];
    std::string out[2];
};

std::string speciesName(KineticSystem& s, int reagent) {
    return reagent >= 0 && reagent < s.reagents.count ? std::string(s.reagents.vec[reagent]) : std::string();
}

ReactionSides sidesOf(KineticSystem& s, const KineticSystem::Reaction& r) {
    ReactionSides sides;
    sides.in[0] = speciesName(s, r.in0);
    sides.in[1] = speciesName(s, r.in1);
    sides.out[0] = speciesName(s, r.out0);
    sides.out[1] = speciesName(s, r.out1);
    if (sides.in[1] < sides.in[0]) std::swap(sides.in[0], sides.in[1]);
    if (sides.out[1] < sides.out[0]) std::swap(sides.out[0], sides.out[1]);
    return sides;
}

bool sameSides(const ReactionSides& a, const ReactionSides& b) {
    return a.in[0] == b.in[0] && a.in[1] == b.in[1] && a.out[0] == b.out[0] && a.out[1] == b.out[1];
}

}  // namespace

int findUnmatchedReactions(KineticSystem& model, KineticSystem& parsed, ZTLVec<int>& indices) {
    int firstUnmatched = -1;
    for (int p = 0; p < parsed.reactionCount(); p++) {
        ReactionSides want = sidesOf(parsed, parsed.reactions[(size_t)p]);
        int match = -1;
        for (int m = 0; m < model.reactionCount() && match < 0; m++)
            if (sameSides(want, sidesOf(model, model.reactions[(size_t)m]))) match = m;
        indices.add(match);
        if (match < 0 && firstUnmatched < 0) firstUnmatched = p;
    }
    return firstUnmatched;
}
