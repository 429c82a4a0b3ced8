-- A line comment
/* A block comment */
CREATE TABLE IF NOT EXISTS users (
    id SERIAL PRIMARY KEY,
    name VARCHAR(80) NOT NULL DEFAULT 'anon',
    created_at TIMESTAMP WITH TIME ZONE DEFAULT now(),
    score NUMERIC(10, 2) CHECK (score >= 0)
);
CREATE INDEX users_name_idx ON users (lower(name));
INSERT INTO users (name, score) VALUES ('O''Brien', 12.5), ("quoted", -1e3);
SELECT u.id, COUNT(*) AS n, MAX(o.total)
  FROM users u LEFT OUTER JOIN orders o ON o.user_id = u.id
 WHERE u.name LIKE '%a%' AND u.id IN (SELECT user_id FROM vip) OR u.score IS NULL
 GROUP BY u.id HAVING COUNT(*) > 1 ORDER BY n DESC LIMIT 10;
UPDATE users SET score = score * 1.1 WHERE id = :id;
DELETE FROM users WHERE created_at < CURRENT_DATE - INTERVAL '1 year';
BEGIN; COMMIT; ROLLBACK;
CREATE OR REPLACE FUNCTION f(x integer) RETURNS integer AS $$ SELECT x + 1 $$ LANGUAGE sql;
