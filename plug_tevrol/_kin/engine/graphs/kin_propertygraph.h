// kin_propertygraph.h: directed graphs over property tables and their simple cycles.
//
// Sections:
//   Graph<ZHashTable> - vertices, adjacency, simple-cycle search with canonical rotation
//   KinPropertyGraph  - one property table per directed edge, edge classes in the search
#pragma once

#include "zhashtable.h"
#include "ztl.h"

// A list of vertices or edges; the tables are owned elsewhere.
typedef ZTLVec<ZHashTable*> ZHashTableList;
// An owning list of such lists (found cycles, paths).
typedef ZTLPVec<ZHashTableList> ZHashTableLists;

// ---------------------------------------------------------------------------
// Graph<ZHashTable>
// ---------------------------------------------------------------------------

// Directed graph whose vertices are borrowed property tables.
template <class T>
class Graph {
  public:
    ZTLVec<T*> vertices;        // insertion order; never deleted by the graph
    ZHashTable* nodesByName;    // owned; the builders' node table, null until set
    ZHashTable adjacency;       // raw vertex pointer -> owned ZTLVec<T*> of successors
    char* (*vertexToS)(T* v);   // vertex text used to order cycles; null: the vertex's bytes

    Graph();
    virtual ~Graph();
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    // Hooks of the conditional search, called only with non-null userData.
    virtual ZTLVec<T*>* getConditionalAdjacent(T* v, void* userData);
    virtual void findCyclesRecursePushState(ZTLVec<T*>& path, void* userData);
    virtual void findCyclesRecursePopState(ZTLVec<T*>& path, void* userData);
    // Every simple directed cycle of 3 or more vertices once, closed (first vertex
    // repeated), rotated to start at the vertex of smallest name hash. Caller owns it.
    virtual ZTLPVec<ZTLVec<T*> >* findCycles(void* userData);

    void addAdjacency(T* a, T* b, int bidirectional);
    void removeAllAdjacencies(T* v);
    // a's successor list, null when it has none.
    ZTLVec<T*>* successors(T* v);
    void findCyclesRecurse(ZTLVec<T*>& path, ZTLPVec<ZTLVec<T*> >& cycles, void* userData);
    // Jenkins' lookup2 (initial value 0) over bytes taken as signed 8-bit values.
    static unsigned hash(char* text, int length);

  private:
    void keepCycle(ZTLVec<T*>& path, ZTLPVec<ZTLVec<T*> >& cycles);
    char* textOf(T* v);
};

// ---------------------------------------------------------------------------
// KinPropertyGraph
// ---------------------------------------------------------------------------

// A graph of reaction species whose directed edges carry property tables.
class KinPropertyGraph : public Graph<ZHashTable> {
  public:
    ZHashTable edges;         // 16 bytes (from, to) -> owned edge record
    ZHashTable edgesByName;   // "from-to" -> edge record, not owned
    // Vertex records made by the mechanism builders, released with the graph
    // (the vertex list itself only borrows them).
    ZTLPVec<ZHashTable> ownedVertices;

    KinPropertyGraph();
    ~KinPropertyGraph() override;

    // userData is the ZTLVec<int> of edge classes on the current path.
    ZHashTableList* getConditionalAdjacent(ZHashTable* v, void* userData) override;
    void findCyclesRecursePushState(ZHashTableList& path, void* userData) override;
    void findCyclesRecursePopState(ZHashTableList& path, void* userData) override;

    // The edge record of (a, b), made on first use; never bidirectional.
    ZHashTable* addAdjacency(ZHashTable* a, ZHashTable* b, int bidirectional);
    ZHashTable* getEdge(ZHashTable* from, ZHashTable* to);
    ZHashTable* getEdgeByName(const char* name);
    // from and to of an edge record (found by scanning the edge table); 1 when found.
    int edgeEnds(ZHashTable* edge, ZHashTable*& from, ZHashTable*& to);

    static char* toS(ZHashTable* v);
    ZHashTableList* nodeListPathToEdgeList(ZHashTableList* nodes);
    void printEdgeList(ZHashTableList* edgeList);
    void edgeListReverse(ZHashTableList* edgeList);
};
