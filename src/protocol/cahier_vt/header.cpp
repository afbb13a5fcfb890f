/*
 * Generates the JSON reading and writing of the book's header, its parties and signatories, its
 * reference documents and its aide-mémoire entries, with list forms for the last two.
 */
#include "protocol/cahier_vt/header.hpp"

#include "domain/json/compile_apart.hpp"

namespace qv::protocol::cahier_vt {

QV_CAHIER_VT_RECORD_IO_DEFINE(party, Party)
QV_CAHIER_VT_RECORD_IO_DEFINE(signatory, Signatory)
QV_CAHIER_VT_RECORD_IO_DEFINE(header, Header)
QV_CAHIER_VT_RECORD_IO_DEFINE(reference_doc, ReferenceDoc)
QV_CAHIER_VT_RECORD_IO_DEFINE(aide_memoire, AideMemoire)
QV_CAHIER_VT_LIST_IO_DEFINE(reference_doc, ReferenceDoc)
QV_CAHIER_VT_LIST_IO_DEFINE(aide_memoire, AideMemoire)

}  // namespace qv::protocol::cahier_vt

QV_JSON_COMPILE_APART(qv::protocol::cahier_vt::Header)
