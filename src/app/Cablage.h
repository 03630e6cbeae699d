// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

namespace volet {

class Feuille1;
class RapportErreurs;
class SignauxArret;

// What ties the window to the rest of the program, in main and in the test that checks it:
// an error that nothing catches goes to the report, which releases the port before the
// end; a way out ends the event loop with its status; a stop signal, even during the
// report of a failed load, is the window's termination; a session that ends releases the
// port all the same.
void cablerFeuille(Feuille1& feuille, RapportErreurs& rapport, SignauxArret& signaux);

} // namespace volet
