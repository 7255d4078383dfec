// kin_propertygraph.cpp: the graph template's cycle search and the edge-record graph.
#include "kin_propertygraph.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "kin_hooks.h"
#include "zplatform.h"
#include "ztrace.h"

// ---------------------------------------------------------------------------
// Graph<ZHashTable>
// ---------------------------------------------------------------------------

template <class T>
Graph<T>::Graph() : nodesByName(nullptr), adjacency(64), vertexToS(nullptr) {}

template <class T>
Graph<T>::~Graph() {
    // The vertex tables are only borrowed, so they stay alive here. The node table and the
    // successor vectors belong to the graph, and the vectors sit in adjacency as raw pointers, so
    // they have to be deleted slot by slot.
    delete nodesByName;
    for (int i = 0; i < adjacency.size; i++) {
        if (!adjacency.getKey(i)) continue;
        delete (ZTLVec<T*>*)adjacency.getValp(i);
    }
}

// Returning null gives the conditional search nothing to follow, so a subclass that passes
// userData must override this hook. A non-null result is deleted by findCyclesRecurse and
// therefore has to be a fresh list.
template <class T>
ZTLVec<T*>* Graph<T>::getConditionalAdjacent(T*, void*) {
    return nullptr;
}

template <class T>
void Graph<T>::findCyclesRecursePushState(ZTLVec<T*>&, void*) {}

template <class T>
void Graph<T>::findCyclesRecursePopState(ZTLVec<T*>&, void*) {}

template <class T>
ZTLVec<T*>* Graph<T>::successors(T* v) {
    // The key is the pointer value itself, so two tables with equal names are still different
    // vertices.
    return (ZTLVec<T*>*)adjacency.bgetp(&v, (int)sizeof v, nullptr);
}

template <class T>
void Graph<T>::addAdjacency(T* a, T* b, int bidirectional) {
    ZTLVec<T*>* list = successors(a);
    if (!list) {
        list = new ZTLVec<T*>;
        adjacency.bputP(&a, (int)sizeof a, list);
    }
    // Adding the same pair again changes nothing. The uniqueness also lets removeAllAdjacencies
    // stop at the first match in each list.
    list->addUniq(b);
    if (bidirectional) addAdjacency(b, a, 0);
}

template <class T>
void Graph<T>::removeAllAdjacencies(T* v) {
    ZTLVec<T*>* own = successors(v);
    if (own) {
        delete own;
        adjacency.bputP(&v, (int)sizeof v, nullptr, 0, 1);
    }
    // Other vertices may still point at v, so every remaining successor list is scanned and the
    // gap closed in place, which keeps the order of the other successors.
    for (int i = 0; i < adjacency.size; i++) {
        if (!adjacency.getKey(i)) continue;
        ZTLVec<T*>* list = (ZTLVec<T*>*)adjacency.getValp(i);
        for (int j = 0; list && j < list->count; j++) {
            if (list->vec[j] != v) continue;
            memmove((void*)(list->vec + j), (void*)(list->vec + j + 1),
                    (size_t)(list->count - j - 1) * sizeof(T*));
            list->count--;
            break;
        }
    }
}

// Bob Jenkins' mixing step of lookup2.
#define GRAPH_MIX(a, b, c) \
    {                      \
        a -= b; a -= c; a ^= (c >> 13); \
        b -= c; b -= a; b ^= (a << 8);  \
        c -= a; c -= b; c ^= (b >> 13); \
        a -= b; a -= c; a ^= (c >> 12); \
        b -= c; b -= a; b ^= (a << 16); \
        c -= a; c -= b; c ^= (b >> 5);  \
        a -= b; a -= c; a ^= (c >> 3);  \
        b -= c; b -= a; b ^= (a << 10); \
        c -= a; c -= b; c ^= (b >> 15); \
    }

template <class T>
unsigned Graph<T>::hash(char* text, int length) {
    // Bytes are widened as signed chars: cycle orientation stored by earlier
    // versions depends on it for names with bytes of 0x80 and above.
    auto k = [text](int i) { return (uint32_t)(int32_t)(signed char)text[i]; };
    uint32_t a = 0x9e3779b9u, b = 0x9e3779b9u, c = 0;
    int len = length, o = 0;
    // Whole 12-byte blocks are mixed here and the remaining 0 to 11 bytes below. A 14-byte name
    // takes one round, then enters the switch with len 2 and adds bytes 13 and 12 to a.
    while (len >= 12) {
        a += k(o) + (k(o + 1) << 8) + (k(o + 2) << 16) + (k(o + 3) << 24);
        b += k(o + 4) + (k(o + 5) << 8) + (k(o + 6) << 16) + (k(o + 7) << 24);
        c += k(o + 8) + (k(o + 9) << 8) + (k(o + 10) << 16) + (k(o + 11) << 24);
        GRAPH_MIX(a, b, c);
        o += 12;
        len -= 12;
    }
    // The length goes into the low bits of c, which is why the tail bytes for c start at a shift
    // of 8 in case 9.
    c += (uint32_t)length;
    switch (len) {
        case 11: c += k(o + 10) << 24; [[fallthrough]];
        case 10: c += k(o + 9) << 16; [[fallthrough]];
        case 9: c += k(o + 8) << 8; [[fallthrough]];
        case 8: b += k(o + 7) << 24; [[fallthrough]];
        case 7: b += k(o + 6) << 16; [[fallthrough]];
        case 6: b += k(o + 5) << 8; [[fallthrough]];
        case 5: b += k(o + 4); [[fallthrough]];
        case 4: a += k(o + 3) << 24; [[fallthrough]];
        case 3: a += k(o + 2) << 16; [[fallthrough]];
        case 2: a += k(o + 1) << 8; [[fallthrough]];
        case 1: a += k(o);
    }
    GRAPH_MIX(a, b, c);
    return c;
}
#undef GRAPH_MIX

template <class T>
char* Graph<T>::textOf(T* v) {
    return vertexToS ? vertexToS(v) : (char*)v;
}

template <class T>
ZTLPVec<ZTLVec<T*> >* Graph<T>::findCycles(void* userData) {
    ZTLPVec<ZTLVec<T*> >* cycles = new ZTLPVec<ZTLVec<T*> >;
    // With the search switched off the caller still gets an empty list rather than null, so it can
    // loop over it and delete it as usual.
    if (kinUserOptions().getI("findCyclesInReactions", 1) != 1) {
        trace("findCyclesInReactions == 0, not performing closed loop search!\n");
        return cycles;
    }
    // The recursion only reports loops that return to its starting vertex, so each vertex gets a
    // turn. The same loop then turns up from each of its vertices, and keepCycle discards the
    // repeats.
    for (int i = 0; i < vertices.count; i++) {
        ZTLVec<T*> path;
        path.add(vertices.vec[i]);
        findCyclesRecurse(path, *cycles, userData);
    }
    // The closing vertex is added only after the whole search, because keepCycle compares open
    // lists of n vertices. A stored A,B,C becomes A,B,C,A.
    for (int i = 0; i < cycles->count; i++) cycles->vec[i]->add(cycles->vec[i]->vec[0]);
    return cycles;
}

// A cycle is kept rotated to its vertex of smallest hash, and once whichever way round.
template <class T>
void Graph<T>::keepCycle(ZTLVec<T*>& path, ZTLPVec<ZTLVec<T*> >& cycles) {
    int n = path.count;
    int first = 0;
    unsigned best = 0;
    for (int i = 0; i < n; i++) {
        char* s = textOf(path.vec[i]);
        unsigned h = hash(s, (int)strlen(s));
        if (i == 0 || h < best) {
            best = h;
            first = i;
        }
    }
    // The rotated copy is what gets stored, since path itself keeps changing as the search goes
    // on. With n = 4 and first = 2, the indices taken are 2,3,0,1.
    ZTLVec<T*>* fwd = new ZTLVec<T*>;
    for (int i = 0; i < n; i++) fwd->add(path.vec[(first + i) % n]);
    for (int c = 0; c < cycles.count; c++) {
        ZTLVec<T*>* other = cycles.vec[c];
        if (other->count != n) continue;
        int sameFwd = 1, sameBack = 1;
        for (int i = 0; i < n; i++) {
            if (other->vec[i] != fwd->vec[i]) sameFwd = 0;
            // Reading backwards from the shared start maps i = 0,1,2,3 to 0,3,2,1 for n = 4, so
            // A,B,C,D matches a stored A,D,C,B.
            if (other->vec[i] != fwd->vec[(n - i) % n]) sameBack = 0;
        }
        if (sameFwd || sameBack) {
            delete fwd;
            return;
        }
    }
    cycles.add(fwd);
}

// Depth-first step that extends path by one vertex at a time. Each call removes the last vertex of
// path before it returns, so a caller adds a vertex, recurses and finds its path as it was.
template <class T>
void Graph<T>::findCyclesRecurse(ZTLVec<T*>& path, ZTLPVec<ZTLVec<T*> >& cycles, void* userData) {
    T* last = path.vec[path.count - 1];
    ZTLVec<T*>* next = nullptr;
    ZTLVec<T*>* conditional = nullptr;
    if (userData) {
        // The state must be pushed before the neighbours are asked for, so that the edge just
        // walked already counts as used. When the hook yields no list, the pop happens at once,
        // because the one at the end runs only for a non-null list.
        findCyclesRecursePushState(path, userData);
        conditional = getConditionalAdjacent(last, userData);
        if (!conditional) findCyclesRecursePopState(path, userData);
        next = conditional;
    } else {
        next = successors(last);
    }
    for (int i = 0; next && i < next->count; i++) {
        T* c = next->vec[i];
        int onPath = 0;
        for (int j = 0; j < path.count && !onPath; j++) onPath = path.vec[j] == c;
        // A neighbour already on the path is not entered again, which keeps cycles simple and ends
        // the recursion. It closes a cycle only if it is the start and the path has 3 vertices or
        // more, so stepping A to B and back to A is not reported.
        if (onPath) {
            if (c == path.vec[0] && path.count >= 3) keepCycle(path, cycles);
            continue;
        }
        path.add(c);
        findCyclesRecurse(path, cycles, userData);
    }
    if (conditional) {
        findCyclesRecursePopState(path, userData);
        delete conditional;
    }
    path.count--;
}

template class Graph<ZHashTable>;

// ---------------------------------------------------------------------------
// KinPropertyGraph
// ---------------------------------------------------------------------------

KinPropertyGraph::KinPropertyGraph() : edges(64), edgesByName(64) {
    // Cycles are rotated by the hash of the vertex name. Without this hook textOf would hand the
    // raw bytes of the table object to strlen and hash.
    vertexToS = &KinPropertyGraph::toS;
}

KinPropertyGraph::~KinPropertyGraph() {
    // Both tables point at the same edge records, and only edges owns them, so the name index is
    // emptied before the records are deleted.
    edgesByName.clear();
    for (int i = 0; i < edges.size; i++) {
        if (!edges.getKey(i)) continue;
        delete (ZHashTable*)edges.getValp(i);
    }
    edges.clear();
}

// A vertex without a name gives an empty string instead of null, so callers can pass the result
// straight to strlen or std::string.
char* KinPropertyGraph::toS(ZHashTable* v) {
    char* s = v->getS("name", nullptr);
    return s ? s : (char*)"";
}

ZHashTable* KinPropertyGraph::getEdge(ZHashTable* from, ZHashTable* to) {
    // The order of the pair matters: A to B and B to A are separate keys with separate records.
    ZHashTable* pair[2] = {from, to};
    return (ZHashTable*)edges.bgetp(pair, (int)sizeof pair, nullptr);
}

ZHashTable* KinPropertyGraph::getEdgeByName(const char* name) {
    return (ZHashTable*)edgesByName.getp(name, nullptr);
}

// The vertices' own names are read into local copies: getS answers from a
// per-table scratch that the next read of the same table overwrites.
static std::string edgeName(ZHashTable* a, ZHashTable* b) {
    return std::string(KinPropertyGraph::toS(a)) + "-" + KinPropertyGraph::toS(b);
}

// Hides the base method and adds the edge record to the plain successor entry. The opposite
// direction needs its own call, since its record is a different one. Adding an existing edge
// returns the same record with its other properties kept.
ZHashTable* KinPropertyGraph::addAdjacency(ZHashTable* a, ZHashTable* b, int bidirectional) {
    zassert(!bidirectional);
    Graph<ZHashTable>::addAdjacency(a, b, 0);
    std::string name = edgeName(a, b);
    ZHashTable* edge = getEdge(a, b);
    if (edge) {
        edgesByName.putP(name.c_str(), nullptr, 0, 1);
    } else {
        edge = new ZHashTable(64);
        ZHashTable* pair[2] = {a, b};
        edges.bputP(pair, (int)sizeof pair, edge);
    }
    edge->putS("name", name.c_str());
    edgesByName.putP(name.c_str(), edge);
    return edge;
}

// Edge records do not store their end vertices, so these are recovered from the key bytes. The
// cost is a scan of the whole table per call. When nothing is found, from and to are left
// untouched, which is why callers set them to null first.
int KinPropertyGraph::edgeEnds(ZHashTable* edge, ZHashTable*& from, ZHashTable*& to) {
    for (int i = 0; i < edges.size; i++) {
        int keyLen = 0;
        char* key = edges.getKey(i, &keyLen);
        if (!key || (ZHashTable*)edges.getValp(i) != edge) continue;
        ZHashTable* pair[2];
        memcpy(pair, key, sizeof pair);
        from = pair[0];
        to = pair[1];
        return 1;
    }
    return 0;
}

// Leaves out successors whose edge class is already on the path, so one cycle cannot use a class
// twice. Every edge the search can reach needs a class: a missing one reads as -1, passes this
// filter and fails the assertion in findCyclesRecursePushState.
ZHashTableList* KinPropertyGraph::getConditionalAdjacent(ZHashTable* v, void* userData) {
    ZTLVec<int>& edgeClasses = *(ZTLVec<int>*)userData;
    ZHashTableList* out = new ZHashTableList;
    ZHashTableList* next = successors(v);
    for (int i = 0; next && i < next->count; i++) {
        ZHashTable* edge = getEdge(v, next->vec[i]);
        zassert(edge);
        int edgeClass = edge->getI("class", -1);
        int used = 0;
        for (int j = 0; j < edgeClasses.count && !used; j++) used = edgeClasses.vec[j] == edgeClass;
        if (!used) out->add(next->vec[i]);
    }
    return out;
}

void KinPropertyGraph::findCyclesRecursePushState(ZHashTableList& path, void* userData) {
    // A path of one vertex has no edge yet, so nothing is pushed for it. The matching pop then
    // finds an empty list, provided the caller started with one, and its count check keeps it from
    // going below zero.
    if (path.count < 2) return;
    ZTLVec<int>& edgeClasses = *(ZTLVec<int>*)userData;
    ZHashTable* edge = getEdge(path.vec[path.count - 2], path.vec[path.count - 1]);
    zassert(edge);
    int edgeClass = edge->getI("class", -1);
    int used = 0;
    for (int j = 0; j < edgeClasses.count && !used; j++) used = edgeClasses.vec[j] == edgeClass;
    zassert(edgeClass != -1 && !used);
    edgeClasses.add(edgeClass);
}

void KinPropertyGraph::findCyclesRecursePopState(ZHashTableList&, void* userData) {
    ZTLVec<int>& edgeClasses = *(ZTLVec<int>*)userData;
    if (edgeClasses.count > 0) edgeClasses.count--;
}

// A closed node list of n + 1 entries gives n edges: A,B,C,A becomes A-B, B-C, C-A. A pair without
// an edge is reported and skipped, so the result can be shorter. The caller owns the list but not
// the records in it.
ZHashTableList* KinPropertyGraph::nodeListPathToEdgeList(ZHashTableList* nodes) {
    ZHashTableList* out = new ZHashTableList;
    for (int i = 0; i + 1 < nodes->count; i++) {
        ZHashTable* edge = getEdge(nodes->vec[i], nodes->vec[i + 1]);
        if (!edge) {
            std::string a = toS(nodes->vec[i]), b = toS(nodes->vec[i + 1]);
            printf("WARNING: nodeListPathToEdgeList no edge for %s->%s\n", a.c_str(), b.c_str());
            continue;
        }
        out->add(edge);
    }
    return out;
}

void KinPropertyGraph::printEdgeList(ZHashTableList* edgeList) {
    for (int i = 0; i < edgeList->count; i++) {
        ZHashTable *from = nullptr, *to = nullptr;
        edgeEnds(edgeList->vec[i], from, to);
        std::string name = from && to ? edgeName(from, to) : std::string("-");
        printf("%s%s", i ? "," : "", name.c_str());
    }
}

// Walks the same loop the other way by swapping each edge for its opposite and then turning the
// order round. A-B, B-C, C-A first becomes B-A, C-B, A-C and finally A-C, C-B, B-A, which is again
// a connected chain. Each edge needs an opposite in the graph.
void KinPropertyGraph::edgeListReverse(ZHashTableList* edgeList) {
    for (int i = 0; i < edgeList->count; i++) {
        ZHashTable *from = nullptr, *to = nullptr;
        ZHashTable* rEdge = edgeEnds(edgeList->vec[i], from, to) ? getEdge(to, from) : nullptr;
        zassert(rEdge && "reverse edge not found!");
        edgeList->vec[i] = rEdge;
    }
    edgeList->reverse();
}
