-- The shared message table: one row per posted message, never changed or
-- deleted. Safe to run again: it creates the table only when it is missing.
--
-- Text is single-byte: the columns hold code page 437 bytes under a latin1
-- label. The client connects in latin1, so every byte is stored as it was
-- typed and read back unchanged; peers rely on those bytes, so the label
-- must stay. Other programs trusting the label read other letters (e grave
-- is byte 8A, an S with caron in latin1); MariaDB's cp850 has every letter
-- that is typed in the same place, so this shows the text right:
--   SELECT CONVERT(CAST(messaggio AS BINARY) USING cp850) FROM brivola
-- (it differs from 437 in 9B 9D 9E A9, the Greek letters E0-EF but sharp s
-- and micro, F9 FB FC and some box-drawing bytes). The widths are those of the login
-- and message fields (15, 15, 70); the message view cuts wider values to
-- its columns.
--
-- Rooms compare without regard to letter case (latin1_general_ci): two users
-- who type "Lobby" and "lobby" meet in one room, which is what people expect
-- of a room name. The price: the collation folds the latin1 letters
-- 0xC0-0xDE onto 0xE0-0xFE, which in the console's code page are line and
-- Greek symbols, so two room names made of those may meet too; nobody names
-- a room in box-drawing characters.
--
-- (stanza, id) serves both reads of a refresh: the count of a room, and its
-- newest rows by descending id.
CREATE TABLE IF NOT EXISTS brivola (
  id        INT UNSIGNED NOT NULL AUTO_INCREMENT,
  utente    VARCHAR(15) CHARACTER SET latin1 COLLATE latin1_bin NOT NULL,
  stanza    VARCHAR(15) CHARACTER SET latin1 COLLATE latin1_general_ci NOT NULL,
  messaggio VARCHAR(70) CHARACTER SET latin1 COLLATE latin1_bin NOT NULL,
  adesso    DATETIME NOT NULL,
  PRIMARY KEY (id),
  KEY stanza_id (stanza, id)
) ENGINE=InnoDB DEFAULT CHARSET=latin1;
